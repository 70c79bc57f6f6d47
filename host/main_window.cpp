#include "host/main_window.h"

#include "host/platform/native_plugins.h"
#include "host/process.h"
#include "host/reveal_geometry.h"
#include "host/single_instance.h"
#include "toolkit/debug_print.h"
#include "toolkit/easing.h"
#include "toolkit/view_controller.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QMargins>
#include <QOpenGLWidget>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#if defined(MIVRA_HAVE_XCB)
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

#include <optional>

namespace mivra::host {

namespace {

// Wayland gives a client no say over its window's opacity (Qt warns at each
// step of a fade): there the window shows at once, at full strength.
bool platformFadesWindows() { return !QGuiApplication::platformName().startsWith(u"wayland"); }

// The desktop platforms, where a widget window can hold GL content. Qt's
// offscreen, VNC and framebuffer platforms cannot, and a window set up for GL
// there fails at its first flush.
bool platformComposesGl() {
  const QString platform = QGuiApplication::platformName();
  return platform == u"xcb" || platform.startsWith(u"wayland") || platform == u"windows" || platform == u"cocoa";
}

#if defined(MIVRA_HAVE_XCB)
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(reply);
  return found;
}
#endif

// The frame that a window manager puts around `window`, once it says so; none
// while it has not (or no window manager frames it). On X11 this is read from
// the window manager's own word (_NET_FRAME_EXTENTS) each time: Qt keeps the
// frame it worked out until the window is next configured, and one worked out
// while the window manager was still taking the window in is nothing, or less
// than nothing (a window fitted by it came out twice the screen's size).
std::optional<QMargins> windowManagerFrame(const QWidget* window) {
#if defined(MIVRA_HAVE_XCB)
  if (QGuiApplication::platformName() == u"xcb") {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !window->internalWinId()) return std::nullopt;
    xcb_connection_t* connection = x11->connection();
    static const xcb_atom_t extents = atom(connection, "_NET_FRAME_EXTENTS");
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, xcb_window_t(window->internalWinId()), extents,
                                                XCB_ATOM_CARDINAL, 0, 4),
                               nullptr);
    std::optional<QMargins> frame;
    if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32 &&
        xcb_get_property_value_length(reply) == 16) {
      const auto* value = static_cast<const uint32_t*>(xcb_get_property_value(reply));  // left, right, top, bottom
      frame = QMargins(int(value[0]), int(value[2]), int(value[1]), int(value[3]));
    }
    free(reply);
    if (frame && frame->isNull()) return std::nullopt;
    return frame;
  }
#endif
  const QRect inside = window->geometry();
  const QRect outside = window->frameGeometry();
  const QMargins frame(inside.left() - outside.left(), inside.top() - outside.top(), outside.right() - inside.right(),
                       outside.bottom() - inside.bottom());
  if (frame.isNull() || frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0) {
    return std::nullopt;
  }
  return frame;
}

// X11: the start-up id of the launch that wants the window forward goes on
// the window (the window manager lets a launch the user just made take the
// focus), and the launch's feedback (a busy cursor) is ended.
void useStartupId(QWidget* window, const QByteArray& id) {
#if defined(MIVRA_HAVE_XCB)
  if (id.isEmpty() || QGuiApplication::platformName() != u"xcb") return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection() || !window->internalWinId()) return;
  xcb_connection_t* connection = x11->connection();
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->internalWinId()),
                      atom(connection, "_NET_STARTUP_ID"), atom(connection, "UTF8_STRING"), 8, uint32_t(id.size()),
                      id.constData());
  // "remove: ID=…", in the startup-notification protocol's 20-byte pieces.
  const QByteArray message = "remove: ID=" + id + '\0';
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
  for (qsizetype at = 0; at < message.size(); at += 20) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = screen->root;
    event.type = at == 0 ? begin : more;
    memcpy(event.data.data8, message.constData() + at, size_t(qMin<qsizetype>(20, message.size() - at)));
    xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
  }
  xcb_flush(connection);
#else
  Q_UNUSED(window);
  Q_UNUSED(id);
#endif
}

}  // namespace

void paintNativeBackground(QWidget* window, const QColor& colour) {
#if defined(MIVRA_HAVE_XCB)
  if (QGuiApplication::platformName() != u"xcb") return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection() || !window->internalWinId()) return;
  const uint32_t pixel = colour.rgb() & 0xFFFFFF;
  xcb_change_window_attributes(x11->connection(), xcb_window_t(window->internalWinId()), XCB_CW_BACK_PIXEL, &pixel);
  xcb_flush(x11->connection());
#else
  Q_UNUSED(window);
  Q_UNUSED(colour);
#endif
}

MainWindow::MainWindow() : viewController_(new tk::ViewController(this)) { setUp(); }

MainWindow::MainWindow(const QString& appLibraryPath) : viewController_(new tk::ViewController(appLibraryPath, this)) {
  setUp();
}

void MainWindow::setUp() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(viewController_);
  viewController_->resize(0, 0);  // no size until the reveal gives the window one
  // The window is made for GL content from the start: a web view, which the
  // engine draws with GL, then joins it without Qt replacing the native window
  // (which on Wayland is a new toplevel that the compositor places anew).
  // Platforms that draw no GL in a widget window (offscreen, VNC, framebuffer)
  // keep a plain raster window.
  if (platformComposesGl() && !drawsInSoftware()) {
    auto* composed = new QOpenGLWidget(this);
    composed->setFixedSize(0, 0);
    composed->hide();
  }
  registerNativePlugins(viewController_);

  setWindowTitle(QStringLiteral("Mivra"));
  setWindowFlags(kWindowFlags);
  if (platformFadesWindows()) setWindowOpacity(0.0);
  setGeometry(0, 0, 0, 0);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center());
  }

  // The title bar has no close button: the platform's Quit shortcut ends the program.
  auto* quit = new QAction(this);
  quit->setShortcuts(QKeySequence::Quit);
  quit->setShortcutContext(Qt::ApplicationShortcut);
  connect(quit, &QAction::triggered, this, [this] {
    viewController_->setQuitting();
    close();
  });
  addAction(quit);

  QTimer::singleShot(kRevealDelay, this, &MainWindow::revealWindow);
  // The native window (one for GL content) is made while the application
  // loads, in the wait before the reveal: showing it then only maps it.
  QTimer::singleShot(0, this, [this] { winId(); });
}

void MainWindow::revealWindow() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  const RevealGeometry geometry = revealGeometry(
      Rect{double(available.x()), double(available.y()), double(available.width()), double(available.height())});
  setMinimumSize(QSizeF(geometry.minimumSize.width, geometry.minimumSize.height).toSize());
  setMaximumSize(QSizeF(geometry.maximumSize.width, geometry.maximumSize.height).toSize());

  // The window takes its target frame at once and fades in there. It does not
  // grow into it: a widget window lays its content out again at every step of
  // a growth, which shows as jumps, and where the platform cannot fade a
  // window (X11 without a compositor) it would show every step at full
  // strength. The layout runs now, so that the view has its size (which the
  // application waits for) before the window shows.
  const QRect target = QRectF(geometry.frame.x, geometry.frame.y, geometry.frame.width, geometry.frame.height).toRect();
  target_ = target;
  minimumFrame_ = minimumSize();
  maximumFrame_ = maximumSize();
  setGeometry(target);
  layout()->activate();
  emit revealStarted();

  if (!viewController_->runsApplication() || viewController_->hasRoot()) {
    appear();
  } else {
    connect(viewController_, &tk::ViewController::rootAttached, this, &MainWindow::appear, Qt::SingleShotConnection);
    QTimer::singleShot(kContentWait, this, &MainWindow::appear);
  }
}

void MainWindow::appear() {
  if (appeared_) return;
  appeared_ = true;
  if (showRequested_) QWidget::setVisible(true);
  if (platformFadesWindows()) {
    auto* alpha = new QPropertyAnimation(this, "windowOpacity", this);
    alpha->setDuration(static_cast<int>(kRevealDuration.count()));
    alpha->setEasingCurve(tk::easeOutCurve());
    alpha->setStartValue(0.0);
    alpha->setEndValue(1.0);
    alpha->start(QAbstractAnimation::DeleteWhenStopped);
  }
  if (showRequested_) fitFrame();
}

void MainWindow::fitFrame() {
  // The geometry so far is the window's inside; a window manager adds its frame
  // around it, and tells its size only once the window is on the screen.
  if (const std::optional<QMargins> frame = windowManagerFrame(this)) {
    if (!frameLimitsSet_) {
      frameLimitsSet_ = true;
      const QSize decorations(frame->left() + frame->right(), frame->top() + frame->bottom());
      setMinimumSize((minimumFrame_ - decorations).expandedTo(QSize(0, 0)));
      setMaximumSize((maximumFrame_ - decorations).expandedTo(QSize(0, 0)));
    }
    const QRect inside = geometry();
    const QRect wanted = target_.marginsRemoved(*frame);
    // Wayland leaves a window's position to the compositor.
    const bool placeable = !QGuiApplication::platformName().startsWith(u"wayland");
    if (inside.size() == wanted.size() && (!placeable || inside.topLeft() == wanted.topLeft())) return;
    // Asked again while the window manager may still be placing the window
    // (which can undo a request), a few times and a little apart. The move is
    // by the distance still to go: where Qt's idea of the frame is out of
    // date, a move to the target itself would fall short by the difference.
    if (fitRequests_ < kFitRequests && frameChecks_ >= nextFitRequest_) {
      ++fitRequests_;
      nextFitRequest_ = frameChecks_ + kChecksBetweenFitRequests;
      if (inside.size() != wanted.size()) resize(wanted.size());
      if (placeable && inside.topLeft() != wanted.topLeft()) move(pos() + (wanted.topLeft() - inside.topLeft()));
    }
  }
  ++frameChecks_;
  if (frameChecks_ < kFrameChecks + kLateFrameChecks) {
    QTimer::singleShot(frameChecks_ < kFrameChecks ? kFrameCheckInterval : kLateFrameCheckInterval, this,
                       &MainWindow::fitFrame);
  }
}

void MainWindow::setVisible(bool visible) {
  if (visible && !appeared_) {
    showRequested_ = true;  // shown when the reveal has placed it and it has content
    return;
  }
  QWidget::setVisible(visible);
}

bool MainWindow::event(QEvent* event) {
  // The first web view makes Qt replace the window's native window with a
  // GPU-composed one, which shows its background until its first frame is
  // drawn: the application's white, not the black of an unpainted window.
  if (event->type() == QEvent::WinIdChange) paintNativeBackground(this, palette().color(QPalette::Window));
  return QWidget::event(event);
}

void MainWindow::bringForward(const Activation& activation, std::function<void(bool)> answer) {
  if (isMinimized()) {
    showNormal();
  } else {
    show();
  }
  raise();
  useStartupId(this, activation.startupId);
  // Qt's Wayland client activates with the token in this variable (and then
  // clears it); without one, Wayland lets no window take itself forward.
  if (!activation.xdgToken.isEmpty() && QGuiApplication::platformName().startsWith(u"wayland")) {
    qputenv("XDG_ACTIVATION_TOKEN", activation.xdgToken);
  }
  tk::debugPrint(QStringLiteral("显示窗口: Wayland 激活令牌%1，X11 启动标识%2")
                     .arg(activation.xdgToken.isEmpty() ? QStringLiteral("无") : QStringLiteral("有"),
                          activation.startupId.isEmpty() ? QStringLiteral("无") : QStringLiteral("有")));
  activateWindow();
  if (isActiveWindow()) return answer(true);
  // Whether it came forward: the window system tells by giving it the focus.
  auto* wait = new QObject(this);
  const auto done = [wait, answer = std::move(answer)](bool activated) {
    if (wait->property("answered").toBool()) return;
    wait->setProperty("answered", true);
    answer(activated);
    wait->deleteLater();
  };
  connect(qGuiApp, &QGuiApplication::focusWindowChanged, wait, [this, done](QWindow* focused) {
    if (focused && focused == windowHandle()) done(true);
  });
  QTimer::singleShot(kActivationWait, wait, [done] { done(false); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Running in the background: the window hides; the mailbox goes on.
  if (viewController_->hidesOnClose()) {
    event->ignore();
    hide();
    emit viewController_->hiddenToBackground();
    return;
  }
  // The application may ask first (a page with unsent work); the window
  // closes once it says so.
  if (!closeAllowed_ && viewController_->hasCloseGuard()) {
    event->ignore();
    if (asking_) return;
    asking_ = true;
    // A quit from the tray while the window is hidden: the page's question
    // shows in the window, which comes forward for it.
    if (!isVisible()) {
      show();
      raise();
      activateWindow();
    }
    const QPointer<MainWindow> self(this);
    viewController_->askToClose([self](bool close) {
      if (!self) return;
      self->asking_ = false;
      if (!close) return self->viewController_->setQuitting(false);
      self->closeAllowed_ = true;
      // Not from inside this close event, where a second close is ignored.
      QTimer::singleShot(0, self.data(), &QWidget::close);
    });
    return;
  }
  // The program ends with its main window, whatever other windows are open.
  event->accept();
  QCoreApplication::quit();
}

}  // namespace mivra::host
