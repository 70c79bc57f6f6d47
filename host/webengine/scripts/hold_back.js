// A page of the mail origin (args.origin) with a password field is held
// unseen from its first parse on, until Mivra has checked it (the sign-in
// check): the web-mail's own sign-in page never shows, not even for a
// moment. In the application's world, from the document's creation, in the
// main frame.
(args) => {
  if (location.origin !== args.origin) return;
  const held = () => {
    if (!document.documentElement || !document.querySelector('input[type=password i]')) return false;
    mivraHold();
    return true;
  };
  const watcher = new MutationObserver(() => { if (held()) watcher.disconnect(); });
  watcher.observe(document, {childList: true, subtree: true});
  addEventListener('load', () => watcher.disconnect(), {once: true});
}
