// The web-mail's sign-in form, told on a page as a person sees it: a
// function of no arguments, run in the application's world, that returns
// true while the page shows one (see sign_in_form.h for the rule).
() => {
  const typing = new Set(['', 'text', 'email', 'tel', 'number', 'url']);
  const pressing = new Set(['submit', 'button', 'image']);

  // The node's parent, across the border of an (open) shadow tree.
  const up = (node) => node.parentElement || (node.parentNode && node.parentNode.host) || null;
  const within = (inner, outer) => {
    for (let node = inner; node; node = up(node)) if (node === outer) return true;
    return false;
  };

  // What a person can see of `element`.
  const shown = (element) => {
    const box = element.getBoundingClientRect();
    if (box.width < 2 || box.height < 2) return false;
    if (getComputedStyle(element).visibility !== 'visible') return false;
    for (let node = element; node; node = up(node)) {
      if (node.inert || node.getAttribute('aria-hidden') === 'true') return false;
      const style = getComputedStyle(node);
      if (Number(style.opacity) === 0) return false;
      // Clipped away by a box that hides what overflows it.
      if (node !== element && style.overflow !== 'visible') {
        const clip = node.getBoundingClientRect();
        if (box.right <= clip.left || box.left >= clip.right || box.bottom <= clip.top || box.top >= clip.bottom) {
          return false;
        }
      }
    }
    // Inside the page's scrollable area.
    const page = document.scrollingElement || document.documentElement;
    const left = box.left + scrollX;
    const top = box.top + scrollY;
    if (box.right + scrollX <= 0 || box.bottom + scrollY <= 0 || left >= page.scrollWidth || top >= page.scrollHeight) {
      return false;
    }
    // On top at its middle, where that is in the window: not under a layer
    // of the page's own (a label for it may lie over it).
    const x = box.left + box.width / 2;
    const y = box.top + box.height / 2;
    if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) return true;
    let hit = document.elementFromPoint(x, y);
    while (hit && hit.shadowRoot) {
      const inner = hit.shadowRoot.elementFromPoint(x, y);
      if (!inner || inner === hit) break;
      hit = inner;
    }
    if (!hit || within(hit, element) || within(element, hit)) return true;
    const label = hit.closest && hit.closest('label');
    return !!label && label.control === element;
  };

  // Every element that matches, in the document and its open shadow trees.
  const everywhere = (root, selector, found = []) => {
    found.push(...root.querySelectorAll(selector));
    for (const element of root.querySelectorAll('*')) {
      if (element.shadowRoot) everywhere(element.shadowRoot, selector, found);
    }
    return found;
  };
  const typeOf = (input) => (input.getAttribute('type') || '').trim().toLowerCase();
  const before = (a, b) => !!(a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING);
  // The gap between two boxes, 0 when they touch or overlap.
  const gap = (a, b) => {
    const p = a.getBoundingClientRect();
    const q = b.getBoundingClientRect();
    return Math.hypot(Math.max(0, p.left - q.right, q.left - p.right), Math.max(0, p.top - q.bottom, q.top - p.bottom));
  };

  const inputs = everywhere(document, 'input').filter((input) => !input.disabled && typeOf(input) !== 'hidden');
  const passwords = inputs.filter((input) => typeOf(input) === 'password' && shown(input));
  if (passwords.length === 0) return false;
  const texts = inputs.filter((input) => typing.has(typeOf(input)) && shown(input));

  for (const password of passwords) {
    if ((password.getAttribute('autocomplete') || '').toLowerCase().includes('new-password')) continue;
    // The fields shown together with it: its form, else the nearest box that
    // holds a text field before it.
    const accountBefore = (group) =>
        texts.filter((text) => group.contains(text) && text.getRootNode() === password.getRootNode() &&
                               before(text, password));
    let group = password.form;
    if (!group) {
      for (let node = password.parentElement; node && !group; node = node.parentElement) {
        if (accountBefore(node).length > 0) group = node;
      }
    }
    if (!group) continue;  // a password alone: an unlock
    const accounts = accountBefore(group);
    if (accounts.length === 0) continue;
    // The account field beside it, as a person sees them together.
    const nearest = accounts[accounts.length - 1];
    if (gap(nearest, password) > Math.max(160, 4 * password.getBoundingClientRect().height)) continue;
    if (passwords.filter((other) => group.contains(other)).length !== 1) continue;  // a password change
    if (texts.filter((text) => group.contains(text)).length > 3) continue;  // a settings page
    const presses = everywhere(group, 'button, input, [role=button]').filter((element) => {
      if (element.localName === 'input') return pressing.has(typeOf(element)) && shown(element);
      if (element.localName === 'button') return typeOf(element) !== 'reset' && shown(element);
      return shown(element);
    });
    if (presses.length > 0) return true;
  }
  return false;
}
