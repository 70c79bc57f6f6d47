// Shows a page that was held unseen (see hold_page.js).
(args) => {
  const root = document.documentElement;
  if (!root || !('mivraHeld' in root.dataset)) return;
  delete root.dataset.mivraHeld;
  root.style.removeProperty('visibility');
  root.style.removeProperty('opacity');
}
