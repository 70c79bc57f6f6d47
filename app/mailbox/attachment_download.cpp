// The mailbox screen's attachment download: name the file, ask where to save
// it, let the engine write it beside that place under a progress dialog, and
// end with a success or error dialog.

#include "app/log/log_masking.h"
#include "app/mailbox/download_file.h"
#include "app/mailbox/download_names.h"
#include "app/mailbox/download_transfer.h"
#include "app/mailbox/load_watch.h"
#include "app/mailbox/navigation_policy.h"
#include "app/mailbox/webview.h"
#include "app/settings/logic.h"
#include "app/ui/Global.h"
#include "app/ui/dialogs.h"
#include "app/ui/platform.h"
#include "app/ui/theme.h"
#include "toolkit/debug_print.h"
#include "toolkit/spinner.h"
#include "toolkit/web_view.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace mivra {

namespace {

// A chosen path that is a symbolic link: the link is replaced, never written
// through (its target may be any file of the user's), and only when the user
// says so. True to go on.
QCoro::Task<bool> replaceLinkAsked(QString path) {
  const QFileInfo link(path);
  const QPointer<tk::Route> route = showCardDialog(
      {QStringLiteral("替换链接？"),
       Qt::black,
       {dialogLine(QStringLiteral("“%1”是一个链接，指向 %2。").arg(link.fileName(), link.symLinkTarget())),
        dialogLine(QStringLiteral("保存会用下载的文件替换这个链接本身，它指向的文件不会改变。"))},
       {{QStringLiteral("取消"), false, false}, {QStringLiteral("替换链接"), true, true}}});
  if (!route) co_return false;
  const QVariant answer = co_await route->result();
  co_return answer.toBool();
}

}  // namespace

void reportDownloadProgress(qint64 received, qint64 total) {
  // Written for every piece: composed without QString, in one write.
  char lines[128];
  int size = std::snprintf(lines, sizeof lines, "下载进度: %lld / %lld\n", static_cast<long long>(received),
                           static_cast<long long>(total));
  if (total > 0) {
    // Rounded half up, to whole percent.
    const double percent = double(received) / double(total) * 100.0;
    size += std::snprintf(lines + size, sizeof lines - size, "下载进度: %lld%%\n",
                          static_cast<long long>(std::floor(percent + 0.5)));
  }
  tk::debugPrintUtf8(lines, size_t(size));
}

QString getPlatformDownloadPath() {
  // Where the administrator's policy says, when that folder is there.
  if (const QString folder = policyDownloadFolder(); !folder.isEmpty()) return folder;
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (!downloads.isEmpty() && QFileInfo(downloads).isDir()) return downloads;
  if (qEnvironmentVariableIsSet("HOME")) return qEnvironmentVariable("HOME");
#if defined(Q_OS_MACOS)
  return QStringLiteral("/Users");
#else
  return QStringLiteral("/home");
#endif
}

QCoro::Task<std::optional<tk::DownloadDecision>> WebViewPage::_downloadFileWithPicker(tk::DownloadRequest request,
                                                                                      QString nameUrl) {
  const QPointer<WebViewPage> self(this);
  const DownloadTimeouts timeouts = downloadTimeouts_;
  const QString from = offeredBy(request);
  const QString fileName = proposeFileName(nameUrl.isEmpty() ? request.url : nameUrl, request.suggestedFileName, from);
  tk::debugPrint(QStringLiteral("下载文件名: ") + fileName);

  std::optional<QString> savePath;
  std::optional<QString> dialogFailure;
  try {
    if (!findPlatformService<tk::FilePicker>()) throw std::runtime_error("没有可用的保存文件对话框");
    // A named request: GCC 12 destroys an aggregate temporary in a co_await operand twice.
    // Another site's file says so in the dialog's title.
    const tk::SaveFileRequest asked{from.isEmpty() ? QStringLiteral("保存文件") : QStringLiteral("保存文件 - ") + from,
                                    fileName, getPlatformDownloadPath()};
    savePath = co_await platformService<tk::FilePicker>().saveFile(asked);
  } catch (const std::exception& error) {
    dialogFailure = QString::fromUtf8(error.what());
  }
  if (dialogFailure) {
    _showErrorDialog(QStringLiteral("下载失败: ") + *dialogFailure);
    tk::debugPrint(QStringLiteral("未知错误: ") + *dialogFailure);
    co_return std::nullopt;
  }
  if (savePath && QFileInfo(*savePath).isSymLink()) {
    const bool replace = co_await replaceLinkAsked(*savePath);
    if (!replace) savePath.reset();
  }
  if (!savePath) {
    tk::debugPrint(QStringLiteral("用户取消了保存"));
    co_return std::nullopt;
  }
  if (const std::optional<TransferOutcome> refused = prepareSaveFolder(*savePath)) {
    _showErrorDialog(QStringLiteral("下载失败: ") + refused->description);
    tk::debugPrint(QStringLiteral("未知错误: ") + refused->technical);
    co_return std::nullopt;
  }

  tk::debugPrint(QStringLiteral("用户选择的保存路径: ") + *savePath);
  tk::debugPrint(QStringLiteral("开始下载: ") + maskClientToken(request.url));
  tk::debugPrint(QStringLiteral("保存到: ") + *savePath);
  // The engine writes beside the chosen path, under a name of Mivra's own.
  tk::DownloadDecision decision;
  decision.path = asidePathFor(*savePath);
  // Until it ends, a crash would leave the part file: the next start removes it.
  notePartFile(decision.path);
  decision.started = [self, savePath = *savePath, fileName, mimeType = request.mimeType, timeouts,
                      part = decision.path](tk::EngineDownload* download) {
    followDownload(self, download, savePath, fileName, mimeType, timeouts, part);
  };
  co_return decision;
}

QCoro::Task<> WebViewPage::followDownload(QPointer<WebViewPage> page, tk::EngineDownload* download, QString savePath,
                                          QString fileName, QString mimeType, DownloadTimeouts timeouts, QString part) {
  // However it ends, the part file is gone (or has become the saved file).
  const auto forget = qScopeGuard([part] { forgetPartFile(part); });
  if (!download) {
    tk::debugPrint(QStringLiteral("下载没有开始"));
    co_return;
  }
  // The page stays still under the download's dialogs, until the outcome
  // has been read.
  if (page) page->holdStill(true);
  auto* working = new QWidget;
  auto* row = new QHBoxLayout(working);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  row->addWidget(new tk::Spinner(32));
  row->addWidget(dialogLine(QStringLiteral("正在下载: ") + fileName), 1);
  // Without a fade: it comes with the transfer, which each step of a fade
  // would take the processor from. 取消 or Escape stops the download; a
  // click beside the card does not.
  CardDialog card{QStringLiteral("下载中"),
                  Qt::black,
                  {working},
                  {{QStringLiteral("取消"), false, false}},
                  /*dismissible=*/false,
                  QColor(0, 0, 0, 0x8A),
                  /*fades=*/false};
  card.escapeCloses = true;
  const QPointer<tk::Route> progressDialog = showCardDialog(card);
  const auto stop = std::make_shared<DownloadStop>();
  if (progressDialog) {
    // Closed by the user while the download runs (closed at its end, it
    // finds nothing left to stop).
    [](QPointer<tk::Route> route, std::shared_ptr<DownloadStop> stop) -> QCoro::Task<> {
      if (!route) co_return;
      co_await route->result();
      if (stop->stop) stop->stop();
    }(progressDialog, stop);
  }

  // Named: GCC 12 destroys an aggregate temporary in a co_await operand twice.
  const TransferExpectation expected{mimeType, fileName};
  const TransferOutcome outcome =
      co_await saveEngineDownload(download, savePath, timeouts, reportDownloadProgress, expected, stop);

  // Each run closes its own progress dialog only.
  tk::closeRoute(progressDialog);
  QPointer<tk::Route> outcomeDialog;
  switch (outcome.failure) {
    case TransferOutcome::Failure::Cancelled:
      break;  // the application is quitting
    case TransferOutcome::Failure::Stopped:
      tk::debugPrint(QStringLiteral("下载已取消: ") + savePath);
      showToast(QStringLiteral("下载已取消"));
      break;
    case TransferOutcome::Failure::None:
      tk::debugPrint(QStringLiteral("下载完成: ") + savePath);
      outcomeDialog = _showDownloadSuccess(savePath, fileName);
      break;
    case TransferOutcome::Failure::Http:
    case TransferOutcome::Failure::NotAFile: {
      const QString description = outcome.description.isEmpty() ? QStringLiteral("null") : outcome.description;
      outcomeDialog = _showErrorDialog(QStringLiteral("下载失败: ") + description);
      tk::debugPrint(QStringLiteral("网页组件下载错误: ") +
                     maskClientToken(outcome.technical.isEmpty() ? description : outcome.technical));
      // The server sent its sign-in page: the session has ended.
      if (outcome.signInPage && page) page->sessionEnded(QStringLiteral("下载得到了登录页面"));
      break;
    }
    case TransferOutcome::Failure::File:
      outcomeDialog = _showErrorDialog(QStringLiteral("下载失败: ") + outcome.description);
      tk::debugPrint(QStringLiteral("未知错误: ") +
                     (outcome.technical.isEmpty() ? outcome.description : outcome.technical));
      break;
  }
  if (outcomeDialog) co_await outcomeDialog->result();
  if (page) page->holdStill(false);
}

QPointer<tk::Route> WebViewPage::_showDownloadSuccess(const QString& savePath, const QString& fileName) {
  return showCardDialog(
      {QStringLiteral("下载成功"),
       theme::kSuccess,
       {dialogLine(QStringLiteral("文件: ") + fileName), dialogLine(QStringLiteral("位置: ") + savePath)},
       {{QStringLiteral("确定"), {}, true}}});
}

QPointer<tk::Route> WebViewPage::_showErrorDialog(const QString& message) {
  tk::debugPrint(QStringLiteral("_showErrorDialog ") + message);
  return showCardDialog(
      {QStringLiteral("下载失败"), Qt::black, {dialogLine(message)}, {{QStringLiteral("确定"), {}, true}}});
}

void WebViewPage::downloadRefused(bool large, const QString& site, bool userAsked) {
  const QString frame = site.isEmpty() ? QStringLiteral("嵌入的其他网页") : site;
  if (!large) {
    tk::debugPrint(QStringLiteral("拒绝下载: 来自 %1 的文件，用户没有点击").arg(frame));
    return;
  }
  tk::debugPrint(QStringLiteral("拒绝下载: 网页地址中的文件超过 2 MiB"));
  // Said to the user who asked for it; a page's own attempt only on the console.
  if (userAsked) _showErrorDialog(QStringLiteral("下载失败: 网页地址中的文件太大"));
}

QCoro::Task<std::optional<tk::DownloadDecision>> WebViewPage::handleDownloadRequest(tk::DownloadRequest request) {
  // A retry by itself (or F5 on the failure screen) is no click on an
  // attachment: no save dialog that nobody asked for; the last page instead.
  if (loads_->retryBecameDownload()) {
    tk::debugPrint(QStringLiteral("重试得到的是文件，改为打开上一个页面"));
    const QPointer<WebViewPage> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self && self->webViewController_) self->retryLoad();
    });
    co_return std::nullopt;
  }
  if (tooLargeDataFile(request)) {
    downloadRefused(true, request.otherSite, request.userAsked.value_or(false));
    co_return std::nullopt;
  }
  if (!mayOfferDownload(request)) {
    tk::debugPrint(QStringLiteral("拒绝下载: ") + offeredBy(request) + QStringLiteral("，用户没有点击: ") +
                   maskClientToken(request.url.left(200)));
    co_return std::nullopt;
  }
  // The engine reports a download at the end of its redirects. Where that
  // address names no file, the name comes from the link the user followed: the
  // load that started and turned into this download instead of a page.
  const QUrl& started = loads_->lastStarted();
  const QString followed = QString::fromUtf8(started.toEncoded());
  QString nameUrl;
  if (!hasFileNameParameter(request.url) && webViewController_ && started != webViewController_->url() &&
      hasFileNameParameter(followed)) {
    nameUrl = followed;
  }
  // Named: GCC 12 mishandles `co_return co_await` of a value like this one.
  std::optional<tk::DownloadDecision> decision = co_await _downloadFileWithPicker(std::move(request), nameUrl);
  co_return decision;
}

}  // namespace mivra
