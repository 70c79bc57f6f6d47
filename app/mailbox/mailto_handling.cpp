// The mailbox screen's mail links: a mail address (a link in the page, or
// the desktop's) written to in the mail server's compose page, and the
// question about a page's offer to open mail links.

#include "app/mailbox/webview.h"

#include "app/log/log_masking.h"
#include "app/mailbox/mail_links.h"
#include "app/settings/logic.h"
#include "app/ui/dialogs.h"
#include "app/ui/widgets.h"
#include "toolkit/debug_print.h"
#include "toolkit/navigator.h"
#include "toolkit/view_controller.h"
#include "toolkit/web_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

namespace mivra {

namespace {

constexpr std::chrono::milliseconds kMailNoticeDuration{5000};

}  // namespace

void WebViewPage::takeRequestedMailAddress() {
  tk::ViewController* controller = tk::ViewController::instance();
  if (!mailboxLoaded_ || left_ || !controller || !controller->hasMailAddress()) return;
  openMailAddress(controller->takeMailAddress());
}

void WebViewPage::openMailAddress(const QString& mailto) {
  const std::optional<MailtoAddress> mail = parseMailto(mailto);
  if (!mail) {
    tk::debugPrint(QStringLiteral("不是邮件地址: ") + maskClientToken(mailto.left(200)));
    return;
  }
  // The mailbox's window, wherever the link was.
  window()->raise();
  window()->activateWindow();
  const QString to = recipientsOf(*mail);
  tk::debugPrint(QStringLiteral("写邮件给: ") + (to.isEmpty() ? QStringLiteral("（没有收件人）") : to));
  const std::optional<QUrl> compose = composeAddressFor(*mail, savedMailtoHandler(account_), mailOrigin_, webmailPage_);
  if (compose && webViewController_) {
    tk::debugPrint(QStringLiteral("写邮件页面: ") + maskClientToken(QString::fromUtf8(compose->toEncoded())));
    webViewController_->load(*compose);
    return;
  }
  // No way to the server's compose page is known: the address to paste there.
  QString notice = QStringLiteral("无法直接写信");
  if (!to.isEmpty()) {
    QGuiApplication::clipboard()->setText(to);
    notice = QStringLiteral("无法直接写信给 %1，地址已复制").arg(to);
  }
  tk::debugPrint(notice);
  if (tk::Navigator* navigator = tk::Navigator::root()) navigator->showNotice(notice, kMailNoticeDuration);
}

void WebViewPage::mailHandlerOffered(const QUrl& registered) {
  const std::optional<QString> urlTemplate = mailtoTemplateOf(registered, mailOrigin_);
  if (!urlTemplate) {
    tk::debugPrint(QStringLiteral("拒绝邮件链接处理程序: ") +
                   maskClientToken(QString::fromUtf8(registered.toEncoded())));
    return;
  }
  // Asked once for the account; an allowed page's new address is taken.
  if (const std::optional<MailtoHandler> saved = savedMailtoHandler(account_)) {
    if (saved->allowed && saved->urlTemplate != *urlTemplate) saveMailtoHandler({account_, true, *urlTemplate});
    return;
  }
  if (askingMailHandler_) return;
  askingMailHandler_ = true;
  const QPointer<WebViewPage> self(this);
  [](QPointer<WebViewPage> self, QString host, QString account, QString urlTemplate) -> QCoro::Task<> {
    tk::debugPrint(QStringLiteral("网页请求打开邮件链接: ") + host);
    const QPointer<tk::Route> route =
        showCardDialog({QStringLiteral("允许 %1 打开邮件链接（mailto）吗？").arg(host),
                        Qt::black,
                        {dialogLine(QStringLiteral("允许后，点击邮件地址（包括其他程序中的）会在 Mivra 中写新邮件。"))},
                        {{QStringLiteral("不允许"), false, false}, {QStringLiteral("允许"), true, true}}});
    const QVariant answer = route ? co_await route->result() : QVariant();
    if (self) self->askingMailHandler_ = false;
    if (!answer.isValid()) co_return;  // closed without an answer: asked again another time
    saveMailtoHandler({account, answer.toBool(), urlTemplate});
    tk::debugPrint(answer.toBool() ? QStringLiteral("邮件链接: 已允许") : QStringLiteral("邮件链接: 不允许"));
  }(self, mailOrigin_.host(), account_, *urlTemplate);
}

}  // namespace mivra
