#pragma once

#include <QColor>
#include <QWidget>

#include <chrono>
#include <functional>

namespace mivra::tk {
class ViewController;
}

namespace mivra::host {

struct Activation;

// Gives `window`'s native window a background of `colour`, which the window
// system shows where the window has not drawn yet (X11; elsewhere nothing).
void paintNativeBackground(QWidget* window, const QColor& colour);

// The application's only window. Its set-up installs the view controller (which
// runs the application library), registers the native plugin halves, and hides
// the window until the reveal 100 ms later, which gives it 90 % of the primary
// screen's available area, centred, fading in over 300 ms where the platform
// can fade a window. The window shows once the application has drawn into it:
// its first visible frame holds the login screen, never an empty window.
class MainWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kRevealDelay{100};
  static constexpr std::chrono::milliseconds kRevealDuration{300};
  // The longest the window waits for the application's first screen after the
  // reveal before it shows anyway.
  static constexpr std::chrono::milliseconds kContentWait{1500};
  // How long, and how often, the window looks for its frame after it shows:
  // often in the first second, then now and then until the tenth, for a
  // window manager that is slow to frame it or starts after it.
  static constexpr std::chrono::milliseconds kFrameCheckInterval{25};
  static constexpr int kFrameChecks = 40;
  static constexpr std::chrono::milliseconds kLateFrameCheckInterval{250};
  static constexpr int kLateFrameChecks = 36;
  // How many times, at most, and how many checks apart, the window asks to
  // take its place in the frame.
  static constexpr int kFitRequests = 4;
  static constexpr int kChecksBetweenFitRequests = 4;
  // Titled, minimisable, resizable and full-screen capable, with no close button.
  static constexpr Qt::WindowFlags kWindowFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                  Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                                  Qt::WindowFullscreenButtonHint;

  MainWindow();
  // For tests: runs the application library at `appLibraryPath` (none when empty).
  explicit MainWindow(const QString& appLibraryPath);

  tk::ViewController* viewController() const { return viewController_; }

  // Shows the window and asks the window system to bring it forward with the
  // activation that a later start handed over (its Wayland token, its X11
  // start-up id); `answer` hears whether the window came forward within
  // kActivationWait.
  static constexpr std::chrono::milliseconds kActivationWait{1000};
  void bringForward(const Activation& activation, std::function<void(bool activated)> answer);

 signals:
  // The reveal has set the size limits and started its animation.
  void revealStarted();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  // Showing is held back until the reveal has placed the window and its
  // content is there; the window is shown then if it was asked to be.
  void setVisible(bool visible) override;

 private:
  void setUp();
  void revealWindow();
  void appear();
  // Under a window manager that frames the window, makes the frame (title bar
  // included) take the target and the size limits, once its size is known,
  // and checks that it did.
  void fitFrame();

  tk::ViewController* viewController_;
  QRect target_;
  QSize minimumFrame_;
  QSize maximumFrame_;
  int frameChecks_ = 0;
  int fitRequests_ = 0;
  int nextFitRequest_ = 0;
  bool frameLimitsSet_ = false;
  bool showRequested_ = false;
  bool closeAllowed_ = false;  // the application has let the window close
  bool asking_ = false;        // the application is asked whether it may
  bool appeared_ = false;
};

}  // namespace mivra::host
