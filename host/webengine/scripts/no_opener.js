// A page of another site than the mail origin (args.origin) in a pop-up (one
// that a redirect brought) loses its opener: it cannot reach the mailbox
// through window.opener. In the page's world, from the document's creation,
// before its own scripts.
(args) => {
  if (location.origin !== args.origin && window.opener) window.opener = null;
}
