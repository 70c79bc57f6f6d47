// A print view calls window.print() and window.close() one after the other.
// The engine asks for the print only once the page has loaded, and a close
// before then would lose it: after a print the page's close waits for the
// print, which closes the window when it ends.
(args) => {
  const print = window.print.bind(window);
  const close = window.close.bind(window);
  let printing = false;
  window.print = () => { printing = true; print(); };
  window.close = () => { if (!printing) close(); };
}
