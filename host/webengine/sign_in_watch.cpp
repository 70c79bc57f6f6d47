/*
 * Equips a web page with the scripts that hold a mail page unseen and look for its sign-in form,
 * and evaluates their answer after a load. install() stores the origin and the test that check()
 * relies on, so it has to come first. check() then calls the function that install() had defined
 * in the page, and the answer arrives later in a callback, which passes it to `found_` or
 * `absent_`.
 */
#include "host/webengine/sign_in_watch.h"

#include "host/webengine/script_injector.h"
#include "toolkit/debug_print.h"
#include "toolkit/web_view.h"

#include <QPointer>
#include <QVariantMap>
#include <QWebEnginePage>
#include <QWebEngineScriptCollection>

namespace mivra::host {

namespace {

constexpr char kSignInFormName[] = "mivra-sign-in-form";
constexpr char kSignInFormGlobal[] = "mivraSignInForm";
constexpr char kSignInCheckGlobal[] = "mivraSignInCheck";

}  // namespace

SignInWatch::SignInWatch(QWebEnginePage* page, QString reportTag, std::function<void(const QUrl& url)> found,
                         std::function<void(const QUrl& url)> absent)
    : page_(page), reportTag_(std::move(reportTag)), found_(std::move(found)), absent_(std::move(absent)) {}

void SignInWatch::install(const QUrl& homeOrigin, const QString& test) {
  homeOrigin_ = homeOrigin;
  test_ = test;
  QWebEngineScriptCollection& collection = page_->scripts();
  // Removal goes by name, so the arguments an earlier install() gave its scripts do not matter.
  for (const PageScript script :
       {PageScript::HoldPage, PageScript::HoldBack, PageScript::SignInCheck, PageScript::SignInWatch}) {
    injector::remove(collection, injector::documentScript(script).name());
  }
  // The test's script has no row in the script table and is removed by its own name.
  injector::remove(collection, QString::fromLatin1(kSignInFormName));
  // Only after the removal: an invalid origin thus also clears what an earlier call installed.
  if (!homeOrigin.isValid()) return;
  const QJsonObject origin{{QStringLiteral("origin"), originText(homeOrigin)}};
  // Collects just the scripts that define functions. HoldBack and SignInWatch stay out of it and
  // act only in documents created from now on.
  QList<QWebEngineScript> defined{injector::documentScript(PageScript::HoldPage)};
  collection.insert(defined.first());
  collection.insert(injector::documentScript(PageScript::HoldBack, origin));
  if (!test.isEmpty()) {
    defined << injector::definition(QString::fromLatin1(kSignInFormName), QString::fromLatin1(kSignInFormGlobal), test,
                                    QWebEngineScript::ApplicationWorld)
            << injector::documentScript(PageScript::SignInCheck);
    // Index 0 is HoldPage, 1 the application's test, 2 the check over that test.
    collection.insert(defined[1]);
    collection.insert(defined[2]);
    QJsonObject watched = origin;
    watched.insert(QStringLiteral("tag"), reportTag_);
    collection.insert(injector::documentScript(PageScript::SignInWatch, watched));
  }
  // The document already there gets the functions too: its check, at its
  // load, finds them.
  if (!page_->url().isEmpty()) {
    for (const QWebEngineScript& script : std::as_const(defined)) {
      page_->runJavaScript(script.sourceCode(), QWebEngineScript::ApplicationWorld);
    }
  }
}

void SignInWatch::check(bool tell) {
  const QUrl loaded = page_->url();
  if (test_.isEmpty() || !homeOrigin_.isValid() || !tk::sameOrigin(loaded, homeOrigin_)) {
    // Nothing can be tested here, so a page that may have been held is simply shown.
    injector::run(page_, PageScript::Show);
    return;
  }
  const QPointer<QObject> alive(&lifetime_);
  // A page that is not the sign-in form is shown by the check itself.
  injector::call(page_, QString::fromLatin1(kSignInCheckGlobal), {{QStringLiteral("release"), true}},
                 QWebEngineScript::ApplicationWorld, [this, alive, loaded, tell](const QVariant& result) {
                   // The answer comes asynchronously. `alive` is tested first, because `page_` may
                   // be read only while this object exists.
                   if (!alive || page_->url() != loaded) return;  // gone, or another page since
                   // If the script returned no object, the map is empty: `signIn` is false, and
                   // the page counts as one without the form.
                   const QVariantMap said = result.toMap();
                   const bool signIn = said.value(QStringLiteral("signIn")).toBool();
                   tk::debugPrint(QStringLiteral("登录表单检查: %1，页面载入后 %2 毫秒")
                                      .arg(signIn ? QStringLiteral("是") : QStringLiteral("否"))
                                      .arg(qRound(said.value(QStringLiteral("afterLoad"), -1).toDouble())));
                   // `tell` silences only `found_`; `absent_` is called either way.
                   if (signIn && tell && found_) found_(loaded);
                   if (!signIn && absent_) absent_(loaded);
                 });
}

}  // namespace mivra::host
