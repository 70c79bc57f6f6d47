#pragma once

#include <QWidget>

#include <chrono>

namespace mivra::tk {
class ViewController;
}

namespace mivra::host {

// The application's only window. Its set-up installs the view controller (which
// runs the application library), registers the native plugin halves, and hides
// the window until the reveal 100 ms later, which grows it to 90 % of the primary
// screen's available area, centred, fading in over 300 ms.
class MainWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kRevealDelay{100};
  static constexpr std::chrono::milliseconds kRevealDuration{300};
  // Titled, minimisable, resizable and full-screen capable, with no close button.
  static constexpr Qt::WindowFlags kWindowFlags =
      Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
      Qt::WindowMaximizeButtonHint | Qt::WindowFullscreenButtonHint;

  MainWindow();
  // For tests: runs the application library at `appLibraryPath` (none when empty).
  explicit MainWindow(const QString& appLibraryPath);

  tk::ViewController* viewController() const { return viewController_; }

 signals:
  // The reveal has set the size limits and started its animation.
  void revealStarted();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void setUp();
  void revealWindow();

  tk::ViewController* viewController_;
};

}  // namespace mivra::host
