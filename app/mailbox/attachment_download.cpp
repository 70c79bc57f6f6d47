// The mailbox screen's attachment download: name the file, ask where to save
// it, fetch it under a progress dialog, and end with a success or error dialog.

#include "app/mailbox/download_names.h"
#include "app/mailbox/download_transfer.h"
#include "app/mailbox/webview.h"
#include "app/net/masking.h"
#include "app/ui/dialogs.h"
#include "app/ui/platform.h"
#include "app/ui/theme.h"
#include "toolkit/debug_print.h"
#include "toolkit/spinner.h"
#include "toolkit/web_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include <cmath>
#include <cstdio>
#include <memory>

namespace mivra {

void reportDownloadProgress(qint64 received, qint64 total) {
  // Written for every chunk: composed without QString, in one write.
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
  if (qEnvironmentVariableIsSet("HOME")) return qEnvironmentVariable("HOME");
#if defined(Q_OS_MACOS)
  return QStringLiteral("/Users");
#else
  return QStringLiteral("/home");
#endif
}

QCoro::Task<> WebViewPage::_downloadFileWithPicker(QString url, DownloadSource source) {
  const QPointer<WebViewPage> self(this);
  const DownloadTimeouts timeouts = downloadTimeouts_;
  // A posted form's answer, which the engine saves: it goes with this run.
  const std::unique_ptr<tk::EngineDownload> engineDownload(source.engineDownload.data());
  const QString fileName =
      proposeFileName(source.nameUrl.isEmpty() ? url : source.nameUrl, source.suggestedFileName);
  tk::debugPrint(QStringLiteral("下载文件名: ") + fileName);

  std::optional<QString> savePath;
  std::optional<QString> dialogFailure;
  try {
    if (!findPlatformService<tk::FilePicker>()) throw std::runtime_error("没有可用的保存文件对话框");
    // A named request: GCC 12 destroys an aggregate temporary in a co_await operand twice.
    const tk::SaveFileRequest request{QStringLiteral("保存文件"), fileName, getPlatformDownloadPath()};
    savePath = co_await platformService<tk::FilePicker>().saveFile(request);
  } catch (const std::exception& error) {
    dialogFailure = QString::fromUtf8(error.what());
  }
  if (dialogFailure) {
    _showErrorDialog(QStringLiteral("下载失败: ") + *dialogFailure);
    tk::debugPrint(QStringLiteral("未知错误: ") + *dialogFailure);
    co_return;
  }
  if (!savePath) {
    tk::debugPrint(QStringLiteral("用户取消了保存"));
    co_return;
  }

  tk::debugPrint(QStringLiteral("用户选择的保存路径: ") + *savePath);
  tk::debugPrint(QStringLiteral("开始下载: ") + maskClientToken(url));
  tk::debugPrint(QStringLiteral("保存到: ") + *savePath);

  auto* working = new QWidget;
  auto* row = new QHBoxLayout(working);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  row->addWidget(new tk::Spinner(32));
  row->addWidget(dialogLine(QStringLiteral("正在下载: ") + fileName), 1);
  const QPointer<tk::Route> progressDialog =
      showCardDialog({QStringLiteral("下载中"), Qt::black, {working}, {}, /*dismissible=*/false});

  // A posted form's answer is taken from the engine, never asked for again
  // (with GET it would be something else); anything else is fetched anew.
  const bool posted = source.engineDownload != nullptr;
  if (posted) tk::debugPrint(QStringLiteral("表单的下载由网页组件保存"));
  // One co_await a statement: GCC 12 mishandles the value of one inside a conditional expression.
  TransferOutcome outcome;
  if (posted) {
    outcome = co_await saveEngineDownload(engineDownload.get(), *savePath, reportDownloadProgress);
  } else {
    outcome = co_await downloadToFile(url, *savePath, timeouts, reportDownloadProgress, source.expectation);
  }

  // Each run closes its own progress dialog only.
  if (self) tk::closeRoute(progressDialog);
  switch (outcome.failure) {
    case TransferOutcome::Failure::Cancelled:
      break;  // the application is quitting
    case TransferOutcome::Failure::None:
      _showDownloadSuccess(*savePath, fileName);
      break;
    case TransferOutcome::Failure::Http:
    case TransferOutcome::Failure::NotAFile: {
      const QString description = outcome.description.isEmpty() ? QStringLiteral("null") : outcome.description;
      _showErrorDialog(QStringLiteral("下载失败: ") + description);
      tk::debugPrint(QStringLiteral("QNetworkAccessManager 错误: ") +
                     (outcome.technical.isEmpty() ? description : outcome.technical));
      // The server sent its sign-in page: the session has ended.
      if (outcome.signInPage && self) self->sessionEnded(QStringLiteral("下载得到了登录页面"));
      break;
    }
    case TransferOutcome::Failure::File:
      _showErrorDialog(QStringLiteral("下载失败: ") + outcome.description);
      tk::debugPrint(QStringLiteral("未知错误: ") + (outcome.technical.isEmpty() ? outcome.description : outcome.technical));
      break;
  }
}

void WebViewPage::_showDownloadSuccess(const QString& savePath, const QString& fileName) {
  showCardDialog({QStringLiteral("下载成功"),
                  theme::kSuccess,
                  {dialogLine(QStringLiteral("文件: ") + fileName), dialogLine(QStringLiteral("位置: ") + savePath)},
                  {{QStringLiteral("确定"), {}, true}}});
}

void WebViewPage::_showErrorDialog(const QString& message) {
  tk::debugPrint(QStringLiteral("_showErrorDialog ") + message);
  showCardDialog({QStringLiteral("下载失败"), Qt::black, {dialogLine(message)}, {{QStringLiteral("确定"), {}, true}}});
}

}  // namespace mivra
