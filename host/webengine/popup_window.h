#pragma once

#include "toolkit/platform_services.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QWebEnginePage;
class QWebEngineProfile;

namespace mivra::tk {
class FindBar;
}

namespace mivra::host {

class EngineWebView;
class MailEngineView;
class MailPage;
class PagePrinter;

// A pop-up window of the mail server's own pages (a print view, a message
// opened in a new window): a second window over the same profile, so the
// session's cookies go with it, sized like a dialog over its opener's window
// and titled with the page's title. The mailbox stays as it was. It closes
// when the page closes it (window.close()), once a print that the page asked
// for has ended, and on Escape or Ctrl+W. The mailbox's keys work on its
// page: F5 and Ctrl+R, Ctrl+P, Ctrl+F and F3, Ctrl+plus, Ctrl+minus and
// Ctrl+0. Its pages go where the mailbox's may (EngineWebView::
// allowsNavigation); one of another site has no opener and a bar that names it.
class PopupWindow final : public QWidget {
 public:
  PopupWindow(QWebEngineProfile* profile, const tk::WebViewSettings& settings, EngineWebView* opener);
  ~PopupWindow() override;

  QWebEnginePage* page() const;
  // True once a page has loaded in the window (a link whose answer is a
  // download leaves it without one).
  bool hasShownAPage() const { return shownAPage_; }
  // Lets the page ask whether it may be left (its beforeunload): `answer`
  // gets true once it may (the window then closes), false when the user
  // chose to stay. A page that does not answer in time is left.
  void requestLeave(std::function<void(bool leave)> answer);

 protected:
  // A close from the window's button, Escape or Ctrl+W lets the page ask
  // first, as requestLeave() does.
  void closeEvent(QCloseEvent* event) override;

 private:
  void closeWhenDone();
  // One zoom step up (1), down (-1), or back to 100 % (0), shown a moment.
  void zoom(int direction);

  MailEngineView* view_;
  MailPage* page_;
  PagePrinter* printer_;
  bool closeRequested_ = false;                  // the page closed itself, or may be left
  bool asking_ = false;                          // a close waits for the page's answer
  std::function<void(bool leave)> leaveAnswer_;  // a leave asked for, not answered yet
  QTimer leaveWait_;
  bool shownAPage_ = false;
  QLabel* originBar_;
  tk::FindBar* findBar_;
  QLabel* zoomShown_;
  QTimer zoomHide_;
  double zoom_ = 1.0;  // the mailbox's level, which the pop-up starts with
};

}  // namespace mivra::host
