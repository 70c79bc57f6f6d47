#pragma once

namespace mivra {

// Registers what opens the login screen and the mailbox (session/handover),
// so that each hands over to the other through the navigator.
void registerScreens();

}  // namespace mivra
