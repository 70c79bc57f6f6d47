/*
 * Shows one page in a separate window, forwards most of what that page asks to the view that
 * opened it, and keeps script dialogs, zoom, find and printing to itself. Closing takes two
 * passes: the first close event is refused and the page is asked whether it may be left, and a yes
 * sets `closeRequested_`, which lets the next close event through. `leaveAnswer_` holds the
 * pending callback between them; the page's close request, a refusal in its dialog, the time
 * limit, a newer request or the destructor settles it. Each empties the member before calling it,
 * so no callback runs twice.
 */
#include "host/webengine/popup_window.h"

#include "host/webengine/engine_web_view.h"
#include "host/webengine/mail_engine_view.h"
#include "host/webengine/mail_page.h"
#include "host/webengine/page_printer.h"
#include "host/webengine/script_injector.h"

#include "toolkit/find_bar.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineFindTextResult>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScriptCollection>
#include <cmath>

namespace mivra::host {

namespace {

constexpr std::chrono::milliseconds kZoomShown{1000};

constexpr double kSizeShare = 0.8;  // of the opener's window, at most
constexpr QSize kPreferredSize(900, 700);

// A script dialog of the pop-up's page, over the pop-up itself: plain text,
// in Chinese, modal to the pop-up only.
tk::ScriptDialogAnswer askInPopup(QWidget* window, tk::ScriptDialog dialog) {
  using Kind = tk::ScriptDialog::Kind;
  // A frame of another site speaks for itself, not for the mailbox.
  const QString speaker = tk::dialogSpeaker(dialog);
  // The page's own words are not shown for a leave: a fixed sentence stands in for them.
  const QString said =
      dialog.kind == tk::ScriptDialog::Kind::LeavePage ? QStringLiteral("您所做的更改可能不会保存。") : dialog.message;
  dialog.message = speaker.isEmpty() ? said : speaker + u'\n' + said;
  if (dialog.kind == Kind::Prompt) {
    QInputDialog input(window);
    input.setWindowTitle(QStringLiteral("请输入"));
    input.setLabelText(dialog.message);
    input.setTextValue(dialog.defaultText);
    input.setOkButtonText(QStringLiteral("确定"));
    input.setCancelButtonText(QStringLiteral("取消"));
    const bool accepted = input.exec() == QDialog::Accepted;
    return {accepted, accepted ? input.textValue() : QString()};
  }
  QMessageBox box(window);
  // Left to guess the format, the box would render a message that looks like markup instead of
  // showing it as written.
  box.setTextFormat(Qt::PlainText);
  QPushButton* ok = nullptr;
  switch (dialog.kind) {
    case Kind::Alert:
      box.setWindowTitle(QStringLiteral("网页提示"));
      box.setText(dialog.message);
      ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
      break;
    case Kind::Confirm:
      box.setWindowTitle(QStringLiteral("请确认"));
      box.setText(dialog.message);
      box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
      ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
      break;
    case Kind::LeavePage:
    case Kind::Prompt:
      box.setWindowTitle(QStringLiteral("要离开此页面吗？"));
      box.setText(dialog.message);
      box.addButton(QStringLiteral("留下"), QMessageBox::RejectRole);
      ok = box.addButton(QStringLiteral("离开"), QMessageBox::AcceptRole);
      break;
  }
  box.setDefaultButton(ok);
  box.exec();
  // Escape counts as the reject button where there is one, so a dismissed question is a no. An
  // alert has a single button, which Escape presses as well.
  return {box.clickedButton() == ok, {}};
}

}  // namespace

PopupWindow::PopupWindow(QWebEngineProfile* profile, const tk::WebViewSettings& settings, EngineWebView* opener)
    : QWidget(opener->window(), Qt::Dialog) {
  // An accepted close deletes the window, so callbacks that may run later hold it through a
  // QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Mivra"));
  view_ = new MailEngineView(this, {}, {}, {}, [opener](bool on) { emit opener->spellCheckChanged(on); });
  PageHooks hooks;
  hooks.scriptDialog = [this](const tk::ScriptDialog& dialog) {
    const bool leaving = dialog.kind == tk::ScriptDialog::Kind::LeavePage;
    if (leaving) leaveWait_.stop();  // the user is asked; no time limit
    const QPointer<PopupWindow> self(this);
    const tk::ScriptDialogAnswer answer = askInPopup(this, dialog);
    // Staying answers a leave asked for; leaving is answered by the close
    // request that follows.
    if (self && leaving && !answer.accepted && leaveAnswer_) std::exchange(leaveAnswer_, nullptr)(false);
    return answer;
  };
  hooks.console = [opener](tk::ConsoleLevel level, const QString& message, int line, const QString& source) {
    emit opener->consoleMessage(level, message, line, source);
  };
  hooks.proxyLogin = [opener](const QString& proxy, const QUrl& url) { return opener->runProxyLogin(proxy, url); };
  hooks.httpLogin = [opener](const QUrl& url, const QString& realm, bool refused) {
    return opener->runHttpLogin(url, realm, refused);
  };
  // The page fills in the request but cannot tell that it sits in a pop-up; the `true` adds that.
  hooks.navigation = [opener](tk::NavigationRequest request) {
    return opener->allowsNavigation(std::move(request), true);
  };
  hooks.schemeHandlerOffered = [opener](const QString& scheme, const QUrl& registered) {
    emit opener->schemeHandlerOffered(scheme, registered);
  };
  // An opaque origin has no site to name, so the opener gets an empty string for it.
  hooks.downloadRefused = [opener](bool large, const tk::DocumentOrigin& frame, bool userAsked) {
    emit opener->downloadRefused(large, frame.opaque ? QString() : tk::siteName(frame.origin), userAsked);
  };
  // The hooks have to be complete by now: they are moved into the page, and a hook set on `hooks`
  // afterwards would not reach it.
  page_ = new MailPage(profile, settings, std::move(hooks), view_);
  // A script in the collection applies to documents loaded after it was added, so both go in
  // before the window is given anything to load.
  page_->scripts().insert(injector::documentScript(PageScript::PrintThenClose));
  if (settings.homeOrigin.isValid()) {
    page_->scripts().insert(
        injector::documentScript(PageScript::NoOpener, {{QStringLiteral("origin"), originText(settings.homeOrigin)}}));
  }
  zoom_ = settings.pageZoom;
  view_->setPage(page_);
  view_->setZoomFactor(zoom_);  // after setPage, which would drop it
  // Made after setPage, because PagePrinter connects to the page the view has at that moment. Made
  // earlier, it would miss the end of a print to PDF, and isPrinting() would stay true.
  printer_ = new PagePrinter(view_);

  // Another site's page says whose it is, as in the mailbox.
  originBar_ = tk::makeOriginBar(this);
  findBar_ = new tk::FindBar(
      [this](const QString& text, bool backward, std::function<void(int, int)> found) {
        // The engine finds text asynchronously, and the window may be gone when the count arrives.
        const QPointer<PopupWindow> self(this);
        view_->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags(),
                        [self, found = std::move(found)](const QWebEngineFindTextResult& result) {
                          if (self && found) found(result.activeMatch(), result.numberOfMatches());
                        });
      },
      view_, QColor(0xdd, 0xdd, 0xdd), this);
  // Not part of the layout: it floats over the page, and zoom() places it.
  zoomShown_ = new QLabel(this);
  zoomShown_->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 160); color: white; padding: 6px 12px;"
                                           " border-radius: 6px;"));
  zoomShown_->hide();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(originBar_);
  layout->addWidget(view_, 1);
  layout->addWidget(findBar_);
  setFocusProxy(view_);
  // `homeOrigin` is copied into the slot, since `settings` is only a reference and need not
  // outlive the constructor.
  connect(page_, &MailPage::documentOriginChanged, this,
          [this, homeOrigin = settings.homeOrigin](const tk::DocumentOrigin& origin) {
            tk::showOriginOf(originBar_, origin, homeOrigin);
          });

  // Sized like a dialog, over the middle of the opener's window.
  const QRect over = opener->window()->geometry();
  // The minimum is applied last and so wins over the share. Over a window of 1000 x 700 the bound
  // is 800 x 560, and the pop-up takes just that; over one of 300 x 200 the bound is 240 x 160,
  // and the pop-up becomes 320 x 240.
  const QSize size = kPreferredSize.boundedTo(QSize(int(over.width() * kSizeShare), int(over.height() * kSizeShare)))
                         .expandedTo(QSize(320, 240));
  resize(size);
  move(over.center() - QPoint(size.width() / 2, size.height() / 2));

  // The page's own title; never its address, which the engine gives as the
  // title of a page without one and which may carry the session's token.
  connect(page_, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
    const QString shown = title.trimmed();
    // A page whose address has no host gets the plain title too, as any text starts with an empty
    // string.
    const bool address = shown.startsWith(page_->url().host()) || shown.contains(QLatin1String("://")) ||
                         shown.contains(QLatin1String("ClientToken"));
    setWindowTitle(shown.isEmpty() || address ? QStringLiteral("Mivra") : shown);
  });
  // Once true it stays true: a later load that fails does not take it back.
  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) { shownAPage_ = shownAPage_ || ok; });
  zoomHide_.setSingleShot(true);
  connect(&zoomHide_, &QTimer::timeout, zoomShown_, &QWidget::hide);
  leaveWait_.setSingleShot(true);
  leaveWait_.setInterval(EngineWebView::kLeaveWait);
  // Silence counts as leave to go. If the answer was given before the time ran out, the member is
  // empty and nothing happens.
  connect(&leaveWait_, &QTimer::timeout, this, [this] {
    if (leaveAnswer_) std::exchange(leaveAnswer_, nullptr)(true);
  });
  // Comes when the page calls window.close() and also when it agrees to the RequestClose of
  // requestLeave(); only the second has an answer waiting.
  connect(page_, &QWebEnginePage::windowCloseRequested, this, [this] {
    if (leaveAnswer_) std::exchange(leaveAnswer_, nullptr)(true);
    closeRequested_ = true;
    closeWhenDone();
  });
  connect(page_, &QWebEnginePage::printRequested, this, [this] {
    // A print view prints itself and then closes (or has nothing more to show).
    printer_->print([this] {
      // Reached after a cancelled or failed print too, so the window closes then as well.
      closeRequested_ = true;
      closeWhenDone();
    });
  });
  connect(page_, &QWebEnginePage::newWindowRequested, opener,
          [opener, page = page_](QWebEngineNewWindowRequest& request) { opener->openNewWindow(request, page); });

  auto* close = new QAction(this);
  // Both keys share one action, so Ctrl+W also closes an open find bar first.
  close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
  close->setShortcutContext(Qt::WindowShortcut);
  connect(close, &QAction::triggered, this, [this] {
    // Escape in the find bar closes the bar, not the window.
    if (findBar_->isVisible()) return findBar_->dismiss();
    // Qualified because the local `close` is the action. This ends in closeEvent(), so the page is
    // still asked.
    QWidget::close();
  });
  addAction(close);

  // The mailbox's keys for its page, here for the pop-up's: reload, print
  // (which says where it went, as in the mailbox).
  const auto key = [this](QList<QKeySequence> keys, std::function<void()> run) {
    auto* action = new QAction(this);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, std::move(run));
    addAction(action);
  };
  key({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)},
      [this] { page_->triggerAction(QWebEnginePage::Reload); });
  key({QKeySequence(Qt::CTRL | Qt::Key_P)}, [this] { printer_->print(); });
  key({QKeySequence::Find}, [this] { findBar_->open(); });
  key({QKeySequence(Qt::Key_F3)}, [this] { findBar_->findNext(false); });
  key({QKeySequence(Qt::SHIFT | Qt::Key_F3)}, [this] { findBar_->findNext(true); });
  // Ctrl+= spares the Shift key on keyboards where plus and equals share a key.
  key({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}, [this] { zoom(1); });
  key({QKeySequence(Qt::CTRL | Qt::Key_Minus)}, [this] { zoom(-1); });
  key({QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { zoom(0); });
  printer_->finished = [opener = QPointer<EngineWebView>(opener)](bool printed, const QString& pdfFile) {
    if (opener) emit opener->printFinished(printed, pdfFile);
  };
}

PopupWindow::~PopupWindow() {
  // A window closed while its page was being asked has been left.
  if (leaveAnswer_) {
    // The answer runs from the event loop rather than inside the destructor, with the application
    // as its context because this window will no longer exist. The callback from closeEvent() then
    // finds its pointer null and does nothing.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [answer = std::exchange(leaveAnswer_, nullptr)] { answer(true); });
  }
}

QWebEnginePage* PopupWindow::page() const { return page_; }

void PopupWindow::zoom(int direction) {
  view_->setZoomFactor(direction == 0 ? 1.0 : tk::nextZoom(view_->zoomFactor(), direction));
  // Rounded, not cut: 1.15 * 100 comes out just below 115 in floating point and would otherwise
  // read 114%.
  zoomShown_->setText(QStringLiteral("缩放: %1%").arg(std::lround(view_->zoomFactor() * 100)));
  // Sized to the new text first, because the centring below uses the label's width and height.
  zoomShown_->adjustSize();
  zoomShown_->move((width() - zoomShown_->width()) / 2, (height() - zoomShown_->height()) / 2);
  zoomShown_->show();
  zoomShown_->raise();
  // Starting a running timer begins it anew, so the label stays for a full second after the last
  // step.
  zoomHide_.start(kZoomShown);
}

void PopupWindow::requestLeave(std::function<void(bool leave)> answer) {
  // If that request came from closeEvent(), the false also clears `asking_`.
  if (leaveAnswer_) std::exchange(leaveAnswer_, nullptr)(false);  // an earlier request gives way
  leaveAnswer_ = std::move(answer);
  // The answer is stored and the clock started before the page is asked, so a quick reply finds
  // both in place.
  leaveWait_.start();
  page_->triggerAction(QWebEnginePage::RequestClose);
}

void PopupWindow::closeEvent(QCloseEvent* event) {
  if (closeRequested_) return event->accept();
  event->ignore();
  // Further presses of the close button while the page is being asked start no second request.
  if (asking_) return;
  asking_ = true;
  const QPointer<PopupWindow> self(this);
  requestLeave([self](bool leave) {
    if (!self) return;
    // Cleared on a refusal as well, or the window could not ask again at the next close.
    self->asking_ = false;
    if (!leave) return;
    self->closeRequested_ = true;
    // Not from inside a close event, where a second close is ignored.
    QTimer::singleShot(0, self.data(), &QWidget::close);
  });
}

// Runs when the page asks to close and again when a print that it started ends; whichever comes
// last finds both conditions met. The printer is released before that print's callback runs, so
// isPrinting() is already false there. The close() passes closeEvent() without a question, as
// `closeRequested_` is set.
void PopupWindow::closeWhenDone() {
  // A page that prints and closes at once waits for its print.
  if (closeRequested_ && !printer_->isPrinting()) close();
}

}  // namespace mivra::host
