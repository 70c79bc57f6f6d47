#include "host/main_window.h"
#include "toolkit/view_controller.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using mivra::host::MainWindow;

class MainWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void setUpThenRevealOnce() {
    MainWindow window{QString()};  // no application library: the window alone
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QSignalSpy reveals(&window, &MainWindow::revealStarted);

    // Set-up: the five native halves registered once each, in order.
    QCOMPARE(window.viewController()->keys(), (QStringList{"FilePickerPlugin", "WebViewPlugin", "PathProviderPlugin",
                                                           "ScreenRetrieverPlugin", "WindowManagerPlugin"}));
    QCOMPARE(window.windowTitle(), QStringLiteral("Mivra"));
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowMaximizeButtonHint);
    QVERIFY(flags & Qt::WindowFullscreenButtonHint);
    QCOMPARE(window.windowOpacity(), 0.0);
    QCOMPARE(window.size(), QSize(0, 0));
    QCOMPARE(window.pos(), available.center());  // zero-sized, at the centre
    window.show();

    // Nothing is revealed before the delay has passed.
    QTest::qWait(50);
    QCOMPARE(reveals.count(), 0);
    QVERIFY(reveals.wait(1000));

    // After the fade: the frame (this platform draws one) holds 90 % of the
    // available area, centred; the limits bound the frame; opaque.
    QTest::qWait(MainWindow::kRevealDuration.count() + 200);
    QCOMPARE(reveals.count(), 1);
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    QCOMPARE(window.minimumSize() + frame, QSize(800, 600));
    QCOMPARE(window.maximumSize() + frame, available.size());
    const QRectF expected(available.x() + available.width() * 0.05, available.y() + available.height() * 0.05,
                          available.width() * 0.9, available.height() * 0.9);
    // Qt keeps a window at its minimum size, so a target below it grows to it.
    const QRect target = expected.toRect();
    QCOMPARE(window.frameGeometry(), QRect(target.topLeft(), target.size().expandedTo(QSize(800, 600))));
    QCOMPARE(window.windowOpacity(), 1.0);
  }
};

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
