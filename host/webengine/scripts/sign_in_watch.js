// After a page of the mail origin (args.origin) has loaded, the sign-in
// check looks again whenever the page changes, at most once a frame, before
// it is drawn: a sign-in form that the page's script builds or reveals later
// (with any attribute: a framework's cloak is one of its own) is held unseen
// at once, and said (args.tag). A transition's or an animation's end changes
// no node, and is a change too. Where the check finds the password fields
// still settling (a form that fades or slides in), it calls
// mivraSignInSettle, defined here: the watch looks again once they have
// settled, and then a page still held is shown unless it is the form.
//
// A web-mail shows its sign-in page in place of what was there: a new page
// whose form its script builds or reveals, or a page whose content the form
// replaces. A form built into an ordinary page, one that showed text and had
// no password field at its load, while most of that text still shows, is
// none: the page's own doing, not the end of its session (the check itself
// asks mivraSignInOrdinary, defined here).
(args) => {
  if (location.origin !== args.origin) return;
  let done = false;
  let pending = false;
  let settle = 0;
  // The lines that the ordinary page showed at its load; null for any other.
  let ordinary = null;
  const shownLines = () =>
    document.body ? document.body.innerText.split('\n').map((line) => line.trim()).filter(Boolean) : [];
  const stillOrdinary = () => {
    if (!ordinary) return false;
    const now = new Set(shownLines());
    let kept = 0;
    for (const line of ordinary) if (now.has(line)) ++kept;
    return kept * 2 >= ordinary.size;
  };
  // The check (sign_in_check.js) asks this too, at the load and after.
  globalThis.mivraSignInOrdinary = stillOrdinary;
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
    if (!document.querySelector('input[type=password i]')) {
      const lines = shownLines();
      if (lines.length >= 3 && lines.join('').length >= 20) ordinary = new Set(lines.slice(0, 400));
    }
    new MutationObserver(soon).observe(document, {subtree: true, childList: true, attributes: true});
    addEventListener('transitionend', soon, true);
    addEventListener('animationend', soon, true);
  }, {once: true});
}
