// Defines mivraSignInCheck: the application's test of the sign-in form
// (mivraSignInForm, put into the same world on its own) as a function that
// looks at the page as it is shown. A page held back is shown for the look,
// within the same turn (nothing is drawn in between), and held again after
// it, unless it is not the sign-in form and `release` says to show it then
// (at once, without waiting for the application's word). It answers whether
// the page shows the form, and how long after the page's load (-1: it has
// not loaded yet).
(args) => {
  globalThis.mivraSignInCheck = ({release}) => {
    const root = document.documentElement;
    if (!root) return {signIn: false, afterLoad: -1};
    const held = 'mivraHeld' in root.dataset;
    if (held) {
      root.style.removeProperty('visibility');
      root.style.removeProperty('opacity');
    }
    let signIn = false;
    try {
      signIn = !!mivraSignInForm();
    } finally {
      if (held && (signIn || !release)) {
        mivraHold();
      } else if (held) {
        delete root.dataset.mivraHeld;
      }
    }
    const loaded = performance.getEntriesByType('navigation')[0];
    return {signIn, afterLoad: loaded && loaded.loadEventEnd > 0 ? performance.now() - loaded.loadEventEnd : -1};
  };
}
