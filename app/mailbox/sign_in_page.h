#pragma once

#include <QString>

namespace mivra {

// True when `html` is the web-mail's own sign-in page: a form with exactly
// one password field and a field for the account (an e-mail or text field
// marked as the user's: autocomplete="username" or "email", or a name, id or
// hint that says user, login, account, mail or name). A page with several
// password fields (a password change), or a password field alone (an
// unlock), is not; hidden fields count as none.
bool isSignInPage(const QString& html);

}  // namespace mivra
