#pragma once

#include <QString>

namespace mivra {

// The script that tells the web-mail's own sign-in form on a page as a person
// sees it (its value is a function of no arguments, run in the application's
// world, that returns true while the page shows one). Decided from the
// rendered page, not from its source text:
// - a form, or a group of fields shown together, with exactly one visible
//   password field (not one for a new password);
// - at least one visible text or e-mail field before it, and at most three
//   (an account, a domain, a code): more to type is a settings page;
// - something to press in it: a button, or a submit input.
// Visible: laid out with a size, not hidden by its style or from assistive
// technology (aria-hidden, inert), inside the page's scrollable area, and
// not covered by another layer of the page's own at its middle. Names, ids
// and hints decide nothing. Frames are not looked into (another origin's
// sign-in form in a frame is not the web-mail's).
// The script is mailbox/scripts/sign_in_form.js, among the application's resources.
QString signInFormScript();

}  // namespace mivra
