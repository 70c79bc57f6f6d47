// How a page is held unseen: marked as held (the mark that the show script
// and the sign-in check look for), hidden and see-through whatever the page's
// own style says. Defined once in the application's world, where the page's
// scripts cannot reach it, for the scripts there that hold a page back.
(args) => {
  globalThis.mivraHold = () => {
    const root = document.documentElement;
    root.dataset.mivraHeld = '';
    root.style.setProperty('visibility', 'hidden', 'important');
    root.style.setProperty('opacity', '0', 'important');
  };
}
