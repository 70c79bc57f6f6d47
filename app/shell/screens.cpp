/*
 * Hands the session code its three screen functions in one call: open mailbox, prepare view, show
 * login.
 */
#include "app/shell/screens.h"

#include "app/mailbox/webview.h"
#include "app/session/handover.h"
#include "app/signin/macos_login_page.h"

namespace mivra {

void registerScreens() { setScreenFactories({showMailbox, prepareMailboxView, showLoginScreen}); }

}  // namespace mivra
