/*
 * Checks the toolkit's shared state: when an Observable notifies, how the container starts,
 * replaces and removes controllers, and how the wait for a view's size ends. The container and the
 * screen size are reached through static calls and so outlast a single test; the container test
 * removes its Counter before it ends.
 */
#include "toolkit/dependency_container.h"
#include "toolkit/observable.h"
#include "toolkit/screen_util.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace mivra::tk;

namespace {

// Counts into integers that belong to the test, since the container destroys the instances and the
// counts are read after that.
struct Counter : Controller {
  int* inits;
  int* closes;
  Counter(int* i, int* c) : inits(i), closes(c) {}
  void onInit() override { ++*inits; }
  void onClose() override { ++*closes; }
};

}  // namespace

class ToolkitStateTest : public QObject {
  Q_OBJECT
 private slots:
  void observableNotifiesRealChangesAndTheFirstAssignment() {
    Observable<QString> value;
    QObject context;
    int notes = 0;
    value.observe(&context, [&] { ++notes; });
    value = QString();  // equal to the initial value, but the first assignment
    QCOMPARE(notes, 1);
    value = QString();
    QCOMPARE(notes, 1);
    value = QStringLiteral("889");
    QCOMPARE(notes, 2);
    QCOMPARE(value.value(), QStringLiteral("889"));
  }

  void containerStartsOnRegistrationAndHoldsOnePerType() {
    int inits = 0;
    int closes = 0;
    Counter& first = Dependencies::put(std::make_unique<Counter>(&inits, &closes));
    QCOMPARE(inits, 1);
    QCOMPARE(&Dependencies::find<Counter>(), &first);
    // The same type again: the first instance is closed and destroyed, so `first` must not be used
    // from here on.
    Dependencies::put(std::make_unique<Counter>(&inits, &closes));
    QCOMPARE(inits, 2);
    QCOMPARE(closes, 1);
    QVERIFY(Dependencies::remove<Counter>());
    QVERIFY(!Dependencies::isRegistered<Counter>());
    QVERIFY_THROWS_EXCEPTION(std::logic_error, Dependencies::find<Counter>());
  }

  // The wait polls until the view has a real size, however late it comes.
  void screenSizeWaitsForANonZeroView() {
    QWidget view;
    view.resize(0, 0);
    // The timer can fire only while waitFor() below runs the event loop.
    QTimer::singleShot(80, &view, [&] { view.resize(640, 480); });
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(ScreenUtil::ensureScreenSize(&view));
    QVERIFY(clock.elapsed() >= 80);
    QCOMPARE(ScreenUtil::size(), QSize(640, 480));
  }
};

QTEST_MAIN(ToolkitStateTest)
#include "test_toolkit_state.moc"
