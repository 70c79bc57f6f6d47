#pragma once

// How the login screen and the mailbox hand over to each other through the
// navigator without knowing each other: the composition root registers what
// opens each (shell/screens).

#include <QString>
#include <QUrl>

#include <functional>

namespace mivra {

// What a sign-in gives the mailbox.
struct MailboxEntry {
  QString url;  // the mailbox URL
  QString clientToken;
  QString account;
};

struct ScreenFactories {
  // Puts the mailbox in place of the topmost screen.
  std::function<void(const MailboxEntry& entry)> openMailbox;
  // Makes the mailbox's web view ready ahead, its page starting the engine's
  // processes for `server` (the mail server) when it is known.
  std::function<void(const QUrl& server)> prepareMailbox;
  // Puts the login screen in place of the topmost screen, with `message` as a
  // toast when it is not empty. The saved account stays; with
  // `passwordNeeded` (the saved password is missing or was refused) the
  // screen asks for the password again.
  std::function<void(const QString& message, bool passwordNeeded)> openLoginScreen;
};

void setScreenFactories(ScreenFactories factories);

// Each does nothing while no factory is registered for it.
void openMailbox(const MailboxEntry& entry);
void prepareMailbox(const QUrl& server);
void openLoginScreen(const QString& message = {}, bool passwordNeeded = false);

}  // namespace mivra
