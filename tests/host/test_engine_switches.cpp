// The engine's switches: Mivra's narrowing merged with the user's own, and
// the variable that carries them, which a started program does not inherit.

#include "host/webengine/engine_switches.h"
#include "toolkit/file_modes.h"

#include <QProcess>
#include <QTest>

#include <cstdlib>

using mivra::host::narrowedSwitches;

// Two independent parts: merged() runs narrowedSwitches() over a table of the user's switches, and
// processOnly() follows one environment variable through reserving, setting and starting a child
// process.
class EngineSwitchesTest : public QObject {
  Q_OBJECT

 private slots:
  void merged_data() {
    QTest::addColumn<QStringList>("own");
    QTest::addColumn<bool>("jit");
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<QStringList>("refused");
    // What is added when the user has no switches and the JIT is off. Rows with other V8 flags
    // replace the first entry and take the rest as narrow[1] and narrow[2].
    const QStringList narrow = {"--js-flags=--no-expose-wasm --jitless", "--autoplay-policy=user-gesture-required",
                                "--force-webrtc-ip-handling-policy=disable_non_proxied_udp"};
    QTest::newRow("none of the user's") << QStringList() << false << narrow << QStringList();
    // With the JIT allowed only --jitless disappears; WebAssembly stays off.
    QTest::newRow("the policy's JIT") << QStringList() << true
                                      << QStringList{"--js-flags=--no-expose-wasm", narrow[1], narrow[2]}
                                      << QStringList();
    QTest::newRow("the user's own kept, in his order")
        << QStringList{"--enable-logging=stderr", "--v=1", "--disable-features=Foo,Bar"} << false
        << QStringList{"--enable-logging=stderr", "--v=1", "--disable-features=Foo,Bar"} + narrow << QStringList();
    // Both spellings, "--js-flags" and "-js-flags", are recognised and joined into a single
    // switch. The order inside it matters: --no-expose-wasm after --expose-wasm, and --jitless
    // after --no-jitless.
    QTest::newRow("his V8 flags before Mivra's, which stand")
        << QStringList{"--js-flags=--expose-wasm --max-lazy", "-js-flags=--no-jitless"} << false
        << QStringList{"--js-flags=--expose-wasm --max-lazy --no-jitless --no-expose-wasm --jitless", narrow[1],
                       narrow[2]}
        << QStringList();
    // Only the two conflicting switches are refused; --no-sandbox is passed through, ahead of the
    // added ones.
    QTest::newRow("a switch that would undo the narrowing: left out, named")
        << QStringList{"--autoplay-policy=no-user-gesture-required", "--force-webrtc-ip-handling-policy=default",
                       "--no-sandbox"}
        << false << QStringList{"--no-sandbox"} + narrow
        << QStringList{"--autoplay-policy=no-user-gesture-required", "--force-webrtc-ip-handling-policy=default"};
    // An equal value is neither repeated in the result nor reported as refused.
    QTest::newRow("the same values as Mivra's: nothing to say")
        << QStringList{"--autoplay-policy=user-gesture-required"} << false << narrow << QStringList();
  }
  void merged() {
    QFETCH(QStringList, own);
    QFETCH(bool, jit);
    QFETCH(QStringList, switches);
    QFETCH(QStringList, refused);
    const mivra::host::EngineSwitches merged = narrowedSwitches(own, jit);
    QCOMPARE(merged.switches, switches);
    QCOMPARE(merged.refused, refused);
  }

  // The process sees its own value; a program started under UsualModes the
  // one the process inherited; and the process its own again after.
  void processOnly() {
    // Set before the reservation, so that this is the value the process counts as inherited.
    qputenv("MIVRA_TEST_SWITCHES", "--user's own");
    mivra::tk::reserveVariableForProcessOnly("MIVRA_TEST_SWITCHES", 64);
    QCOMPARE(mivra::tk::inheritedValue("MIVRA_TEST_SWITCHES"), std::optional<QByteArray>("--user's own"));
    QVERIFY(mivra::tk::setProcessOnlyValue("MIVRA_TEST_SWITCHES", "--user's own --ours"));
    QCOMPARE(QByteArray(std::getenv("MIVRA_TEST_SWITCHES")), QByteArray("--user's own --ours"));
    // 65 bytes are one more than the 64 reserved. The comparison at the end of the test shows that
    // the refused call left the earlier value in place.
    QVERIFY(!mivra::tk::setProcessOnlyValue("MIVRA_TEST_SWITCHES", QByteArray(65, 'x')));
    QVERIFY(!mivra::tk::setProcessOnlyValue("MIVRA_TEST_NOT_RESERVED", "x"));
    {
      // The inherited value is in force only while this object lives; the end of the block brings
      // the process's own back.
      const mivra::tk::UsualModes usual;
      QProcess child;
      // The shell prints the variable as it received it; printf %s adds no line break, so the
      // output can be compared exactly.
      child.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("printf %s \"$MIVRA_TEST_SWITCHES\"")});
      QVERIFY(child.waitForFinished());
      QCOMPARE(child.readAllStandardOutput(), QByteArray("--user's own"));
    }
    QCOMPARE(QByteArray(std::getenv("MIVRA_TEST_SWITCHES")), QByteArray("--user's own --ours"));
  }
};

QTEST_GUILESS_MAIN(EngineSwitchesTest)
#include "test_engine_switches.moc"
