// Test helper: opens a settings store in the directory given as the first
// argument and writes the key "n" with the values 1 to <count> (second argument),
// yielding to the event loop between writes, then quits at once without waiting
// for the file. What the file holds afterwards shows what an orderly quit keeps.

#include "app/settings_store.h"

#include <QCoreApplication>
#include <QCoroTimer>

using namespace std::chrono_literals;

namespace {

QCoro::Task<> run(QString dir, int count) {
  auto store = co_await mivra::SettingsStore::open(dir);
  mivra::SettingsStore::setDefaultStore(std::move(store));
  for (int i = 1; i <= count; ++i) {
    mivra::SettingsStore::defaultStore()->write("n", QString::number(i));
    co_await QCoro::sleepFor(0ms);
  }
  QCoreApplication::quit();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) return 2;
  run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]).toInt());
  return app.exec();
}
