// After a page of the mail origin (args.origin) has loaded, the sign-in
// check looks again whenever the page changes, at most once a frame, before
// it is drawn: a sign-in form that the page's script builds or reveals later
// (with any attribute: a framework's cloak is one of its own) is held unseen
// at once, and said (args.tag).
(args) => {
  if (location.origin !== args.origin) return;
  let done = false;
  let pending = false;
  const look = () => {
    pending = false;
    if (done || !document.querySelector('input[type=password i]') || !mivraSignInCheck({release: false}).signIn) {
      return;
    }
    done = true;
    mivraHold();
    console.debug(args.tag + JSON.stringify({signIn: location.href}));
  };
  addEventListener('load', () => {
    new MutationObserver(() => {
      if (pending || done) return;
      pending = true;
      requestAnimationFrame(look);
    }).observe(document, {subtree: true, childList: true, attributes: true});
  }, {once: true});
}
