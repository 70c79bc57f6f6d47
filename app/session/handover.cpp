#include "app/session/handover.h"

namespace mivra {

namespace {

ScreenFactories& factories() {
  static ScreenFactories registered;
  return registered;
}

}  // namespace

void setScreenFactories(ScreenFactories registered) { factories() = std::move(registered); }

void openMailbox(const MailboxEntry& entry) {
  if (factories().openMailbox) factories().openMailbox(entry);
}

void prepareMailbox(const QUrl& server) {
  if (factories().prepareMailbox) factories().prepareMailbox(server);
}

void openLoginScreen(const QString& message, bool passwordNeeded) {
  if (factories().openLoginScreen) factories().openLoginScreen(message, passwordNeeded);
}

}  // namespace mivra
