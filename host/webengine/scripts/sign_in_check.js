// Defines mivraSignInCheck: the application's test of the sign-in form
// (mivraSignInForm, put into the same world on its own) as a function that
// looks at the page as it is shown. A page held back is shown for the look,
// within the same turn (nothing is drawn in between), and held again after
// it, unless it is not the sign-in form and `release` says to show it then
// (at once, without waiting for the application's word). It answers whether
// the page shows the form, how long after the page's load (-1: it has not
// loaded yet), and how long its password fields are still settling. A form
// that the watch finds built into an ordinary page is not the sign-in form.
//
// Settling: a CSS transition or a finite animation on a password field or a
// box around it (a card that fades or slides in a moment after the load) is
// not over yet. A page held back stays held meanwhile, whatever `release`
// says, and the watch (mivraSignInSettle, when sign_in_watch.js has defined
// it) looks again once it is over; never longer than kSettle milliseconds
// after the load.
(args) => {
  const kSettle = 3000;
  const up = (node) => node.parentElement || (node.parentNode && node.parentNode.host) || null;
  const around = (field, box) => {
    for (let node = field; node; node = up(node)) if (node === box) return true;
    return false;
  };
  const settling = (root, afterLoad) => {
    if (typeof document.getAnimations !== 'function' || afterLoad >= kSettle) return 0;
    const fields = [...document.querySelectorAll('input[type=password i]')];
    if (fields.length === 0) return 0;
    let longest = 0;
    for (const animation of document.getAnimations()) {
      const target = animation.effect && animation.effect.target;
      // The root's and the visibility of anything are what holding the page
      // itself changes.
      if (!target || target === root || animation.transitionProperty === 'visibility') continue;
      if (animation.playState === 'paused' || animation.playState === 'finished') continue;
      if (!fields.some((field) => around(field, target))) continue;
      const end = animation.effect.getComputedTiming().endTime;
      if (!(end < Infinity)) continue;  // one that never ends is no reveal
      const rate = Math.abs(animation.playbackRate) || 1;
      longest = Math.max(longest, (end - (Number(animation.currentTime) || 0)) / rate);
    }
    return Math.min(Math.ceil(Math.max(0, longest)), kSettle - Math.max(0, afterLoad));
  };
  globalThis.mivraSignInCheck = ({release}) => {
    const root = document.documentElement;
    if (!root) return {signIn: false, afterLoad: -1, settling: 0};
    const loaded = performance.getEntriesByType('navigation')[0];
    const afterLoad = loaded && loaded.loadEventEnd > 0 ? performance.now() - loaded.loadEventEnd : -1;
    const held = 'mivraHeld' in root.dataset;
    if (held) {
      root.style.removeProperty('visibility');
      root.style.removeProperty('opacity');
    }
    let signIn = false;
    let settles = 0;
    try {
      // A form built into an ordinary page is none (sign_in_watch.js).
      signIn = !!mivraSignInForm() && !(typeof mivraSignInOrdinary === 'function' && mivraSignInOrdinary());
      if (!signIn) settles = settling(root, afterLoad);
    } finally {
      if (held && (signIn || !release || settles > 0)) {
        mivraHold();
      } else if (held) {
        delete root.dataset.mivraHeld;
      }
    }
    if (settles > 0 && typeof mivraSignInSettle === 'function') mivraSignInSettle(settles);
    return {signIn, afterLoad, settling: settles};
  };
}
