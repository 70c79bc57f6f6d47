// After a page of the mail origin (args.origin) has loaded, the sign-in
// check looks again whenever the page changes, at most once a frame, before
// it is drawn: a sign-in form that the page's script builds or reveals later
// (with any attribute: a framework's cloak is one of its own) is held unseen
// at once, and said (args.tag). A transition's or an animation's end changes
// no node, and is a change too. Where the check finds the password fields
// still settling (a form that fades or slides in), it calls
// mivraSignInSettle, defined here: the watch looks again once they have
// settled, and then a page still held is shown unless it is the form.
(args) => {
  if (location.origin !== args.origin) return;
  let done = false;
  let pending = false;
  let settle = 0;
  const look = (release) => {
    pending = false;
    if (done || (!release && !document.querySelector('input[type=password i]'))) return;
    if (!mivraSignInCheck({release}).signIn) return;
    done = true;
    mivraHold();
    console.debug(args.tag + JSON.stringify({signIn: location.href}));
  };
  globalThis.mivraSignInSettle = (ms) => {
    if (done || settle) return;
    settle = setTimeout(() => {
      settle = 0;
      look(true);
    }, ms + 50);
  };
  const soon = () => {
    if (pending || done) return;
    pending = true;
    requestAnimationFrame(() => look(false));
  };
  addEventListener('load', () => {
    new MutationObserver(soon).observe(document, {subtree: true, childList: true, attributes: true});
    addEventListener('transitionend', soon, true);
    addEventListener('animationend', soon, true);
  }, {once: true});
}
