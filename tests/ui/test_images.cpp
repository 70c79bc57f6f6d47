#include "app/ui/widgets.h"

#include <QApplication>
#include <QTest>

using namespace mivra;

// On a 2x screen (the test runs with QT_SCALE_FACTOR=2) the sign-in screens'
// images come from those drawn for 2x, at their logical size.
class ImagesTest : public QObject {
  Q_OBJECT
 private slots:
  void sharpOnA2xScreen_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("logical");
    QTest::newRow("logo") << "assets/images/logo.gif" << QSize(260, 64);
    QTest::newRow("header icon") << "assets/images/1.gif" << QSize(32, 32);
    QTest::newRow("illustration") << "assets/images/bg.gif" << QSize(520, 350);
  }
  void sharpOnA2xScreen() {
    QFETCH(QString, path);
    QFETCH(QSize, logical);
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
    const QPixmap image = imageAsset(path.toLatin1().constData());
    QCOMPARE(image.devicePixelRatio(), 2.0);
    QCOMPARE(image.size(), logical * 2);
    QCOMPARE(image.deviceIndependentSize().toSize(), logical);
  }
};

QTEST_MAIN(ImagesTest)
#include "test_images.moc"
