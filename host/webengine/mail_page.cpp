#include "host/webengine/mail_page.h"

#include "toolkit/debug_print.h"
#include "toolkit/file_modes.h"

#include <QAction>
#include <QAuthenticator>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QPrintDialog>
#include <QPointer>
#include <QPrinter>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QWebEngineCertificateError>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace mivra::host {

namespace {

// A page of the mail origin with a password field is held unseen from its
// first parse on, until Mivra has checked it (MailPage::checkSignIn): the
// web-mail's own sign-in page never shows, not even for a moment. In the
// application's world, from the document's creation, in the main frame.
constexpr char kHoldBackScript[] = R"((() => {
  if (location.origin !== %1) return;
  const held = () => {
    if (!document.documentElement || !document.querySelector('input[type=password i]')) return false;
    document.documentElement.dataset.mivraHeld = '';
    document.documentElement.style.setProperty('visibility', 'hidden', 'important');
    document.documentElement.style.setProperty('opacity', '0', 'important');
    return true;
  };
  const watcher = new MutationObserver(() => { if (held()) watcher.disconnect(); });
  watcher.observe(document, {childList: true, subtree: true});
  addEventListener('load', () => watcher.disconnect(), {once: true});
})();)";

constexpr char kShowScript[] = R"((() => {
  const root = document.documentElement;
  if (!root || !('mivraHeld' in root.dataset)) return;
  delete root.dataset.mivraHeld;
  root.style.removeProperty('visibility');
  root.style.removeProperty('opacity');
})();)";

constexpr char kHoldBackName[] = "mivra-hold-back";

}  // namespace

tk::NavigationKind navigationKind(int type) {
  using Kind = tk::NavigationKind;
  switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked:
      return Kind::Link;
    case QWebEnginePage::NavigationTypeTyped:
      return Kind::Typed;
    case QWebEnginePage::NavigationTypeFormSubmitted:
      return Kind::Form;
    case QWebEnginePage::NavigationTypeBackForward:
      return Kind::BackForward;
    case QWebEnginePage::NavigationTypeReload:
      return Kind::Reload;
    case QWebEnginePage::NavigationTypeRedirect:
      return Kind::Redirect;
    default:
      return Kind::Other;
  }
}

QWebEngineScript documentScript(const QString& name, const QString& source, QWebEngineScript::ScriptWorldId world) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(world);
  script.setRunsOnSubFrames(false);
  return script;
}

QString originLiteral(const QUrl& origin) {
  return QStringLiteral("'%1'").arg(QString::fromLatin1(
      origin.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash)
          .toEncoded()));
}

// What the system's verification finds wrong with `chain` for `host`: nothing
// when it trusts it.
QList<QSslError> verifyBySystem(const QList<QSslCertificate>& chain, const QString& host) {
  if (chain.isEmpty()) return {QSslError(QSslError::UnspecifiedError)};
  // QSslCertificate::verify reads only an explicit list of authorities; where
  // Qt loads the system's on demand, the list is made once from them.
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  if (configuration.caCertificates().isEmpty()) {
    configuration.setCaCertificates(QSslConfiguration::systemCaCertificates());
    QSslConfiguration::setDefaultConfiguration(configuration);
  }
  const QList<QSslError> errors = QSslCertificate::verify(chain, host);
  if (!errors.isEmpty()) tk::debugPrint(QStringLiteral("证书不受系统信任: ") + errors.first().errorString());
  return errors;
}

QString describeCertificate(const QSslCertificate& certificate) {
  const auto names = [](const QStringList& values) { return values.join(QStringLiteral(", ")); };
  const QString dateFormat = QStringLiteral("yyyy-MM-dd");
  return QStringLiteral("颁发给: %1\n颁发者: %2\n有效期: %3 至 %4\nSHA-256 指纹: %5")
      .arg(names(certificate.subjectInfo(QSslCertificate::CommonName)),
           names(certificate.issuerInfo(QSslCertificate::CommonName)),
           certificate.effectiveDate().toString(dateFormat), certificate.expiryDate().toString(dateFormat),
           QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper()));
}

MailPage::MailPage(QWebEngineProfile* profile, const tk::WebViewSettings& settings, PageHooks hooks, QObject* parent)
    : QWebEnginePage(profile, parent), hooks_(std::move(hooks)) {
  apply(settings);

  // A server's redirect comes before the page it leads to has committed; a
  // redirect reported after that (location.replace() while the page loads,
  // <meta http-equiv=refresh>) is the page's own doing.
  connect(this, &QWebEnginePage::urlChanged, this, [this] { serverMayRedirect_ = false; });
  connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
      serverMayRedirect_ = false;
      return;
    }
    authenticationRefused_ = false;
    refusedCertificate_.clear();
    refusedProblem_ = tk::CertificateProblem::Untrusted;
    authenticationAsks_ = 0;
  });
  connect(this, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError& error) {
    QWebEngineCertificateError answer = error;
    const QList<QSslCertificate> chain = error.certificateChain();
    const QList<QSslError> found = verifyBySystem(chain, error.url().host());
    if (error.isOverridable() && found.isEmpty()) {
      answer.acceptCertificate();
      return;
    }
    if (!chain.isEmpty()) refusedCertificate_ = describeCertificate(chain.first());
    // Why, in the system's terms; the engine's own where they say no more.
    refusedProblem_ = tk::certificateProblem(found);
    if (refusedProblem_ == tk::CertificateProblem::Untrusted) {
      if (error.type() == QWebEngineCertificateError::CertificateDateInvalid) {
        refusedProblem_ = tk::CertificateProblem::Expired;
      } else if (error.type() == QWebEngineCertificateError::CertificateCommonNameInvalid) {
        refusedProblem_ = tk::CertificateProblem::OtherName;
      }
    }
    answer.rejectCertificate();
  });
  connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
          [this](const QUrl& url, QAuthenticator* authenticator, const QString& proxy) {
            const std::optional<tk::ProxyCredentials> given =
                hooks_.proxyLogin ? hooks_.proxyLogin(proxy, url) : std::nullopt;
            if (!given) {
              *authenticator = QAuthenticator();  // no retry without end
              return;
            }
            authenticator->setUser(given->user);
            authenticator->setPassword(given->password);
          });
  // The mail origin's pages get what the hook gives: the first time, and
  // once more after a refusal. Anything else, or more, gets an empty
  // authenticator, which cancels the request: the page then ends with the
  // server's 401, once, instead of the engine asking again and again.
  connect(this, &QWebEnginePage::authenticationRequired, this,
          [this](const QUrl& url, QAuthenticator* authenticator) {
            ++authenticationAsks_;
            std::optional<tk::ProxyCredentials> given;
            if (hooks_.httpLogin && mailOrigin_.isValid() && tk::sameOrigin(url, mailOrigin_) &&
                authenticationAsks_ <= 2) {
              // The question turns the event loop: the page may go meanwhile.
              const QPointer<MailPage> self(this);
              given = hooks_.httpLogin(url, authenticator->realm(), authenticationAsks_ > 1);
              if (!self) {
                *authenticator = QAuthenticator();
                return;
              }
            }
            if (!given) {
              authenticationRefused_ = true;
              *authenticator = QAuthenticator();
              return;
            }
            authenticator->setUser(given->user);
            authenticator->setPassword(given->password);
          });

  // Only the mail server's own pages may show notifications; other features
  // (camera, microphone, location, …) are not for a mail client.
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            const QUrl& allowed = mailOrigin_;
            const bool granted = feature == QWebEnginePage::Notifications && allowed.isValid() &&
                                 tk::sameOrigin(origin, allowed);
            setFeaturePermission(origin, feature,
                                 granted ? QWebEnginePage::PermissionGrantedByUser
                                         : QWebEnginePage::PermissionDeniedByUser);
          });
}

void MailPage::apply(const tk::WebViewSettings& settings) {
  QWebEngineSettings* web = this->settings();
  web->setAttribute(QWebEngineSettings::JavascriptEnabled, settings.javaScriptEnabled);
  web->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, settings.javaScriptCanOpenWindowsAutomatically);
  web->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, settings.mediaPlaybackRequiresUserGesture);
  web->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
  web->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  web->setDefaultTextEncoding(settings.defaultTextEncoding);
  web->setFontSize(QWebEngineSettings::MinimumFontSize, settings.minimumFontSize);
  mailOrigin_ = settings.mailOrigin;
  for (const QWebEngineScript& old : scripts().find(QString::fromLatin1(kHoldBackName))) scripts().remove(old);
  if (mailOrigin_.isValid()) {
    scripts().insert(documentScript(QString::fromLatin1(kHoldBackName),
                                    QString::fromLatin1(kHoldBackScript).arg(originLiteral(mailOrigin_)),
                                    QWebEngineScript::ApplicationWorld));
  }
}

void MailPage::checkSignIn(const tk::SignInPageTest& test, std::function<void(const QUrl& url)> isSignIn) {
  const QUrl loaded = url();
  if (!test || !mailOrigin_.isValid() || !tk::sameOrigin(loaded, mailOrigin_)) {
    runJavaScript(QString::fromLatin1(kShowScript), QWebEngineScript::ApplicationWorld);
    return;
  }
  const QPointer<QObject> alive(&lifetime_);
  toHtml([this, alive, test, loaded, isSignIn = std::move(isSignIn)](const QString& html) {
    if (!alive || url() != loaded) return;  // gone, or another page since
    if (test(html)) {
      isSignIn(loaded);
    } else {
      runJavaScript(QString::fromLatin1(kShowScript), QWebEngineScript::ApplicationWorld);
    }
  });
}

QString MailPage::foreignOrigin(const QUrl& origin) const {
  if (!origin.isValid() || !mailOrigin_.isValid() || tk::sameOrigin(origin, mailOrigin_)) return {};
  return QString::fromUtf8(
      origin.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toEncoded());
}

bool MailPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (!isMainFrame || !hooks_.navigation) return true;
  tk::NavigationKind kind = navigationKind(type);
  if (kind == tk::NavigationKind::Redirect && !serverMayRedirect_) kind = tk::NavigationKind::Other;
  const bool allowed = hooks_.navigation(url, kind, this->url());
  if (allowed && kind != tk::NavigationKind::Redirect) serverMayRedirect_ = true;
  return allowed;
}

void MailPage::javaScriptAlert(const QUrl& origin, const QString& message) {
  if (hooks_.scriptDialog) hooks_.scriptDialog({tk::ScriptDialog::Kind::Alert, message, {}, foreignOrigin(origin)});
}

bool MailPage::javaScriptConfirm(const QUrl& origin, const QString& message) {
  if (!hooks_.scriptDialog) return false;
  // The engine asks its question before leaving a page (beforeunload) as a
  // confirm with a fixed text of its own.
  const QString leaving = QCoreApplication::translate(
      "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
  if (message == leaving) return hooks_.scriptDialog({tk::ScriptDialog::Kind::LeavePage, {}, {}, {}}).accepted;
  return hooks_.scriptDialog({tk::ScriptDialog::Kind::Confirm, message, {}, foreignOrigin(origin)}).accepted;
}

bool MailPage::javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue,
                                QString* result) {
  if (!hooks_.scriptDialog) return false;
  const tk::ScriptDialogAnswer answer =
      hooks_.scriptDialog({tk::ScriptDialog::Kind::Prompt, message, defaultValue, foreignOrigin(origin)});
  if (answer.accepted && result) *result = answer.text;
  return answer.accepted;
}

void MailPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                        const QString& source) {
  if (!hooks_.console) return;
  const tk::ConsoleLevel mapped = level == ErrorMessageLevel     ? tk::ConsoleLevel::Error
                                  : level == WarningMessageLevel ? tk::ConsoleLevel::Warning
                                                                 : tk::ConsoleLevel::Info;
  hooks_.console(mapped, message, line, source);
}

MailEngineView::MailEngineView(QWidget* parent, std::function<QList<QAction*>()> extraActions,
                               std::function<void()> inspect, std::function<bool()> canInspect)
    : QWebEngineView(parent),
      extraActions_(std::move(extraActions)),
      inspect_(std::move(inspect)),
      canInspect_(std::move(canInspect)) {}

void MailEngineView::contextMenuEvent(QContextMenuEvent* event) {
  const QWebEngineContextMenuRequest* request = lastContextMenuRequest();
  if (!request) return;
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const auto add = [this, menu](QWebEnginePage::WebAction action, const QString& text) {
    QAction* engine = page()->action(action);
    QAction* item = menu->addAction(text);
    item->setEnabled(engine->isEnabled());
    connect(item, &QAction::triggered, this, [this, action] { page()->triggerAction(action); });
  };
  if (request->isContentEditable()) {
    add(QWebEnginePage::Undo, QStringLiteral("撤销"));
    menu->addSeparator();
    add(QWebEnginePage::Cut, QStringLiteral("剪切"));
    add(QWebEnginePage::Copy, QStringLiteral("复制"));
    add(QWebEnginePage::Paste, QStringLiteral("粘贴"));
    menu->addSeparator();
    add(QWebEnginePage::SelectAll, QStringLiteral("全选"));
  } else {
    if (!request->selectedText().isEmpty()) add(QWebEnginePage::Copy, QStringLiteral("复制"));
    if (!request->linkUrl().isEmpty()) add(QWebEnginePage::CopyLinkToClipboard, QStringLiteral("复制链接地址"));
    if (request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage) {
      add(QWebEnginePage::CopyImageToClipboard, QStringLiteral("复制图片"));
    }
    if (menu->isEmpty()) {
      add(QWebEnginePage::Back, QStringLiteral("后退"));
      add(QWebEnginePage::Forward, QStringLiteral("前进"));
      add(QWebEnginePage::Reload, QStringLiteral("重新加载"));
    }
  }
  const QList<QAction*> extra = extraActions_ ? extraActions_() : QList<QAction*>();
  if (!extra.isEmpty()) {
    menu->addSeparator();
    menu->addActions(extra);
  }
  if (inspect_ && (!canInspect_ || canInspect_())) {
    menu->addSeparator();
    QAction* inspect = menu->addAction(QStringLiteral("检查元素"));
    connect(inspect, &QAction::triggered, this, [this] {
      inspect_();
      page()->triggerAction(QWebEnginePage::InspectElement);
    });
  }
  menu->popup(event->globalPos());
}

PagePrinter::PagePrinter(QWebEngineView* view) : QObject(view), view_(view) {
  connect(view_, &QWebEngineView::printFinished, this, [this](bool printed) { finish(printed); });
  connect(view_->page(), &QWebEnginePage::pdfPrintingFinished, this,
          [this](const QString& file, bool printed) { finish(printed, file); });
}

PagePrinter::~PagePrinter() = default;

void PagePrinter::print(std::function<void()> done) {
  if (printer_) return;  // one print at a time
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  done_ = std::move(done);
  // A child of the view: it goes with the view, which owns the printer.
  auto* dialog = new QPrintDialog(printer_.get(), view_);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::finished, this, [this](int result) {
    if (result != QDialog::Accepted) {
      printer_.reset();
      if (done_) std::exchange(done_, nullptr)();
    } else if (printer_->outputFormat() == QPrinter::PdfFormat && !printer_->outputFileName().isEmpty()) {
      view_->page()->printToPdf(printer_->outputFileName(), printer_->pageLayout(), printer_->pageRanges());
    } else {
      view_->print(printer_.get());  // printFinished releases the printer
    }
  });
  dialog->open();
}

void PagePrinter::finish(bool printed, const QString& pdfFile) {
  if (!printed) tk::debugPrint(QStringLiteral("打印失败"));
  // A PDF is the user's own file, with the modes his other files get.
  if (printed && !pdfFile.isEmpty()) tk::giveUsualFileMode(pdfFile);
  printer_.reset();
  if (finished) finished(printed, pdfFile);
  if (done_) std::exchange(done_, nullptr)();
}

}  // namespace mivra::host
