// What each document of a page says of itself, in the application's world
// (where the page's own scripts cannot reach), from its creation, through a
// console message that begins with a tag of Mivra's own (args.tag):
// - the main frame's document, its address and its security origin ("null"
//   when it is opaque), as the engine has it;
// - each navigation that it is about to start away from itself: its
//   navigate event, which the engine raises for the document's own
//   navigations and for those of frames and windows of its origin, never for
//   one that a frame or window of another origin asks for;
// - in every frame, each link that is followed (clicked by the user, or by a
//   script: a download or a new window may follow), with the frame's origin
//   and whether the user's click or key led to it;
// - in every frame but the main one, each navigation that it starts away
//   from its own document, the same way;
// - in the mail server's documents, each control that the user pressed
//   (clicked, or by a key): what it says and where it leads.
// A link whose address is a file of more than 2 MiB (data:) is not
// followed: the engine would copy it whole from process to process. Nor is a
// download link that a frame of another origin than the mail server's
// (args.origin) follows by itself, without the user's click or key there.
// These reports only ever admit: a link or navigation that a page's script
// keeps from them (a link outside the document, in a closed shadow root) is
// one that the application knows nothing of, and refuses when it comes from
// anywhere but the mail server.
(args) => {
  const say = (what) => console.debug(args.tag + JSON.stringify(what));
  const origin = self.origin;
  // An address as reported: a data: address by its start alone (the whole of
  // one may be a file of hundreds of MiB, which the report would copy into
  // the application's process).
  const leads = (url) => /^data:/i.test(url) ? url.slice(0, 64) : url;
  // What a control of the mail server's pages that the user pressed says,
  // and where it leads.
  if (origin === args.origin) addEventListener('click', (event) => {
    if (!event.isTrusted || !(event.target instanceof Element)) return;
    const control = event.target.closest(
        'a[href], area[href], button, input, [role=button], [role=link], [role=menuitem], [onclick]') || event.target;
    const named = (element) => [element.getAttribute('aria-label'), element.getAttribute('title'),
                                element.getAttribute('alt')];
    const labelledBy = (control.getAttribute('aria-labelledby') || '').split(/\s+/)
        .map((id) => document.getElementById(id)).filter(Boolean).map((element) => element.innerText);
    const inside = [...control.querySelectorAll('img[alt], [title], [aria-label]')].slice(0, 4).flatMap(named);
    const words = [...named(control), ...labelledBy, control.innerText,
                   control.localName === 'input' ? control.value : '', ...inside]
        .filter((word) => typeof word === 'string').map((word) => word.trim().slice(0, 100)).filter(Boolean)
        .slice(0, 8);
    const link = control.closest('a[href], area[href]');
    const submits = control.form && (control.type === 'submit' || control.type === 'image');
    const address = link ? link.href : submits ? control.formAction || control.form.action : '';
    say({pressed: words, address: leads(address)});
  }, true);
  addEventListener('click', (event) => {
    const link = event.target instanceof Element ? event.target.closest('a[href], area[href]') : null;
    if (!link) return;
    const href = link.href;
    const user = event.isTrusted || navigator.userActivation.isActive;
    const data = /^data:/i.test(href);
    const file = link.hasAttribute('download') || data || /^blob:/i.test(href);
    if (data && href.length > 2 * 1024 * 1024) {
      event.preventDefault();
      say({refused: 'large', origin, user});
    } else if (file && !user && origin !== args.origin) {
      event.preventDefault();
      say({refused: 'unasked', origin, user});
    } else {
      say({link: leads(href), origin, user});
    }
  }, true);
  if (window !== top) {
    // A frame's own navigation away from its document (its script, its
    // form, a link there): where to, and whether the user's click or key
    // led to it; a download that comes of it is the frame's.
    if (self.navigation) navigation.addEventListener('navigate', (event) => {
      if (event.destination.sameDocument) return;
      say({frameNavigate: leads(event.destination.url), origin, user: navigator.userActivation.isActive});
    });
    return;
  }
  say({document: location.href, origin});
  if (!self.navigation) return;
  navigation.addEventListener('navigate', (event) => {
    if (!event.destination.sameDocument) say({navigate: leads(event.destination.url)});
  });
}
