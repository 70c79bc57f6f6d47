// Test helper for the settings store, in a process of its own.
//
//   settings_writer <dir> <count>   writes the key "n" with the values 1 to <count>,
//                                   yielding to the event loop between writes, then
//                                   quits at once without waiting for the file;
//                                   prints "saved" once the first value is on disk
//   settings_writer <dir> 0         opens the store (recovering a damaged file)
//                                   and prints n=<value>, or "n=" when absent

#include "app/settings/settings_store.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QTimer>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

QCoro::Task<> run(QString dir, int count) {
  mivra::SettingsStore::setDefaultStore(co_await mivra::SettingsStore::open(dir));
  mivra::SettingsStore* store = mivra::SettingsStore::defaultStore();
  if (count == 0) {
    std::printf("n=%s\n", qPrintable(store->read("n").value_or(QString())));
    std::fflush(stdout);
    QCoreApplication::quit();
    co_return;
  }
  for (int i = 1; i <= count; ++i) {
    store->write("n", QString::number(i));
    if (i == 1) {
      co_await store->whenWritten();
      std::printf("saved\n");
      std::fflush(stdout);
    }
    co_await QCoro::sleepFor(0ms);
  }
  QCoreApplication::quit();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) return 2;
  // Started from the running loop: opening may finish at once (the read on the
  // pool can beat the co_await), and a quit() before exec() would be lost.
  const QString dir = QString::fromLocal8Bit(argv[1]);
  const int count = QString::fromLocal8Bit(argv[2]).toInt();
  QTimer::singleShot(0, [dir, count] { run(dir, count); });
  return app.exec();
}
