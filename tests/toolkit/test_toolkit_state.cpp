/*
 * Checks separate toolkit pieces: change notification, the dependency container, the wait for a
 * screen size, escaping of console lines and an environment variable hidden from child programs.
 * The container, the screen size and the environment are shared by the whole process, so what one
 * test leaves there is seen by the next. The container test removes its Counter, while the last
 * test leaves its variable set.
 */
#include "toolkit/debug_print.h"
#include "toolkit/dependency_container.h"
#include "toolkit/file_modes.h"
#include "toolkit/observable.h"
#include "toolkit/screen_util.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace mivra::tk;

namespace {

// Counts through pointers into the test, so the totals can still be read after the container has
// dropped the object. The two ints must outlive it.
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
    // An equal value stays silent from the second assignment on: the count goes 1, 1, then 2 for
    // "889".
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
    // A second put() of the same type closes the earlier object, so `first` must not be used from
    // here on.
    Dependencies::put(std::make_unique<Counter>(&inits, &closes));
    QCOMPARE(inits, 2);
    QCOMPARE(closes, 1);
    // Also keeps a Counter with pointers to this test's locals from staying in the container after
    // they are gone.
    QVERIFY(Dependencies::remove<Counter>());
    QVERIFY(!Dependencies::isRegistered<Counter>());
    QVERIFY_THROWS_EXCEPTION(std::logic_error, Dependencies::find<Counter>());
  }

  // The wait polls until the view has a real size, however late it comes.
  void screenSizeWaitsForANonZeroView() {
    QWidget view;
    view.resize(0, 0);
    // Fires while waitFor() below runs the event loop; until then the view stays 0 by 0.
    QTimer::singleShot(80, &view, [&] { view.resize(640, 480); });
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(ScreenUtil::ensureScreenSize(&view));
    QVERIFY(clock.elapsed() >= 80);
    QCOMPARE(ScreenUtil::size(), QSize(640, 480));
  }

  // A console line carries no control character raw: each is an escape.
  void consoleLinesEscapeControls_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << QStringLiteral("写邮件给: a@b.cn") << QStringLiteral("写邮件给: a@b.cn");
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << QStringLiteral("a\\x00b");
    // Only the ESC character is replaced; without it the rest is plain text and passes unchanged.
    QTest::newRow("ESC sequence") << QStringLiteral("\x1b[31mred") << QStringLiteral("\\x1b[31mred");
    // Line breaks get their short escapes, so the text after one cannot pass for a console line of
    // its own.
    QTest::newRow("a line forged") << QStringLiteral("x\n已退出登录\r") << QStringLiteral("x\\n已退出登录\\r");
    QTest::newRow("tab, DEL") << QStringLiteral("a\tb\x7f") << QStringLiteral("a\\tb\\x7f");
    QTest::newRow("C1") << QStringLiteral("a") + QChar(0x85) + QChar(0x9b) << QStringLiteral("a\\u0085\\u009b");
    // U+00A0 directly follows the C1 range, which ends at U+009F, so this row pins the upper bound
    // of the escaping.
    QTest::newRow("beyond") << QStringLiteral("\u00a0é中") << QStringLiteral("\u00a0é中");
  }
  void consoleLinesEscapeControls() {
    QFETCH(QString, line);
    QFETCH(QString, written);
    QCOMPARE(escapeControls(line), written);
  }

  // The variable set for the process alone: a program started under
  // UsualModes finds it absent (not empty); afterwards it is back.
  void processOnlyVariableIsAbsentForPrograms() {
    // Static, so the buffer stays valid while the variable remains set after the test.
    static char entry[] = "MIVRA_PROCESS_ONLY_TEST=set-here";
    setVariableForProcessOnly(entry);
    const auto seen = [] {
      QProcess shell;
      // The shell's "-absent" without a colon applies only to an unset variable; an empty one
      // would print nothing.
      shell.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("printf %s \"${MIVRA_PROCESS_ONLY_TEST-absent}\"")});
      shell.waitForFinished(10000);
      return QString::fromUtf8(shell.readAllStandardOutput());
    };
    QCOMPARE(qgetenv("MIVRA_PROCESS_ONLY_TEST"), QByteArray("set-here"));
    // Without UsualModes a child still inherits the variable: the guard does the hiding, not the
    // setter.
    QCOMPARE(seen(), QStringLiteral("set-here"));
    for (int round = 0; round < 3; ++round) {
      {
        // The inner braces end the guard's life before the checks below, and the rounds show that
        // hiding and restoring can be repeated.
        const UsualModes usual;
        QVERIFY(!qEnvironmentVariableIsSet("MIVRA_PROCESS_ONLY_TEST"));
        QCOMPARE(seen(), QStringLiteral("absent"));
        QVERIFY(qEnvironmentVariableIsSet("PATH"));  // the rest stays
      }
      QCOMPARE(qgetenv("MIVRA_PROCESS_ONLY_TEST"), QByteArray("set-here"));
      QCOMPARE(seen(), QStringLiteral("set-here"));
    }
  }
};

QTEST_MAIN(ToolkitStateTest)
#include "test_toolkit_state.moc"
