#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QWebEnginePage;

namespace mivra::host {

// Keeps the web-mail's sign-in form from showing in a page, and tells when it
// is there. In each new document of the main frame, in the application's
// world: a page of the mail origin with a password field is held unseen from
// its first parse on (scripts/hold_back.js); the application's test of the
// sign-in form (tk::PageCheck's script) is defined there as
// mivraSignInForm, and the check over it (scripts/sign_in_check.js) as
// mivraSignInCheck; after the page has loaded, the watch
// (scripts/sign_in_watch.js) looks again whenever it changes, and a form found
// then is held unseen at once and reported (with `reportTag`).
class SignInWatch {
 public:
  // `found` hears of the page at an address that shows the sign-in form;
  // `absent` of one that the check after its load found without it.
  SignInWatch(QWebEnginePage* page, QString reportTag, std::function<void(const QUrl& url)> found,
              std::function<void(const QUrl& url)> absent = {});

  // Puts the scripts for pages of `homeOrigin` (none when it is not valid)
  // with `test` (no check or watch without one) into the page's documents.
  void install(const QUrl& homeOrigin, const QString& test);
  const QString& test() const { return test_; }

  // Once a page has loaded: when it is of the mail origin, tells with the
  // test whether it shows the web-mail's sign-in form; one that does stays
  // unseen, and, with `tell`, `found` follows. Any other is shown, by the
  // check itself, in the same turn.
  void check(bool tell);

 private:
  QWebEnginePage* page_;
  QString reportTag_;
  std::function<void(const QUrl& url)> found_;
  std::function<void(const QUrl& url)> absent_;
  QUrl homeOrigin_;
  QString test_;
  // Gone before the engine page's destructor, which still runs the script
  // callbacks: they check this, not the page.
  QObject lifetime_;
};

}  // namespace mivra::host
