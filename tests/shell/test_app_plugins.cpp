/*
 * Checks that registerPlugins() gets past a missing native half: two fakes are published in a
 * local registry, which is made current, and registration then runs with stderr captured so its
 * single complaint can be read.
 */
#include "app/shell/plugins.h"
#include "tests/support/stderr_capture.h"

#include <QTest>

using namespace mivra;

namespace {

struct FakeFilePicker final : tk::FilePicker {
  QCoro::Task<std::optional<QString>> saveFile(tk::SaveFileRequest) override { co_return std::nullopt; }
};
struct FakePathProvider final : tk::PathProvider {
  QString applicationSupportDirectory() override { return {}; }
  QString applicationDocumentsDirectory() override { return {}; }
};

}  // namespace

class AppPluginsTest : public QObject {
  Q_OBJECT
 private slots:
  // A plugin whose native half is missing is reported; the others still bind.
  void eachRegistrationIsGuarded() {
    tk::PluginRegistry registry;
    // Must come before registerPlugins(), which takes no registry argument and so has to find this
    // one as the current one.
    tk::PluginRegistry::setCurrent(&registry);
    registry.registrarForPlugin(tk::FilePicker::kPluginKey)->publish(std::make_unique<FakeFilePicker>());
    registry.registrarForPlugin(tk::PathProvider::kPluginKey)->publish(std::make_unique<FakePathProvider>());

    StderrCapture console;
    registerPlugins();
    const QStringList lines = console.lines();
    console.restore();

    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].contains(QStringLiteral("WebViewPlugin")));
    QVERIFY(lines[0].contains(QStringLiteral("may not work as expected")));
    QCOMPARE(findPlatformService<tk::FilePicker>(), registry.lookup<tk::FilePicker>());
    // No fake was published for this service, so its lookup yields null while the two published
    // ones are found.
    QCOMPARE(findPlatformService<tk::WebViewProvider>(), nullptr);
    QCOMPARE(findPlatformService<tk::PathProvider>(), registry.lookup<tk::PathProvider>());
  }
};

QTEST_GUILESS_MAIN(AppPluginsTest)
#include "test_app_plugins.moc"
