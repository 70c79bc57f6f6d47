/*
 * Feeds visible screen areas to revealGeometry() and checks the target frame and the two size
 * limits, row by row. The expected frame is 90 % of the area, inset by 5 % on each side.
 */
#include "host/reveal_geometry.h"

#include <QTest>

using mivra::host::Rect;
using mivra::host::revealGeometry;
using mivra::host::Size;

// Lets Rect be a column type for addColumn() and QFETCH.
Q_DECLARE_METATYPE(Rect)

class RevealGeometryTest : public QObject {
  Q_OBJECT
 private slots:
  void targetFrame_data() {
    QTest::addColumn<Rect>("visible");
    QTest::addColumn<Rect>("target");
    QTest::newRow("1000x800") << Rect{0, 0, 1000, 800} << Rect{50, 40, 900, 720};
    QTest::newRow("1440x875") << Rect{0, 0, 1440, 875} << Rect{72, 43.75, 1296, 787.5};
    // The origin is added to the inset: y = 70 + 805 * 0.05 = 110.25.
    QTest::newRow("origin moved") << Rect{0, 70, 1440, 805} << Rect{72, 110.25, 1296, 724.5};
    // 720x540 stays below the 800x600 minimum: the frame is not grown to it.
    QTest::newRow("below minimum, as computed") << Rect{0, 0, 800, 600} << Rect{40, 30, 720, 540};
  }
  void targetFrame() {
    QFETCH(Rect, visible);
    QFETCH(Rect, target);
    const auto geometry = revealGeometry(visible);
    // Exact equality: nothing may be rounded or snapped.
    const Rect& f = geometry.frame;
    QVERIFY2(f == target,
             qPrintable(QStringLiteral("got (%1, %2, %3, %4)").arg(f.x).arg(f.y).arg(f.width).arg(f.height)));
    QVERIFY(geometry.minimumSize == (Size{800, 600}));
    QVERIFY(geometry.maximumSize == (Size{visible.width, visible.height}));
  }
};

QTEST_APPLESS_MAIN(RevealGeometryTest)
#include "test_reveal_geometry.moc"
