#pragma once

#include "app/settings/settings_format.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace mivra {

// A small key-value store kept as one JSON object in <directory>/settings.json,
// copied to settings.bak after each rewrite. Reads come from memory; writes and
// removals change memory at once and ask for a rewrite. Rewrites run one at a
// time off the UI thread, in order; writes made without yielding share one.
// When the application quits in an orderly way, pending rewrites are finished
// before it goes.
class SettingsStore : public QObject {
  Q_OBJECT
 public:
  static constexpr char kFileName[] = "settings.json";
  static constexpr char kBackupName[] = "settings.bak";

  // Opens (creating it when missing) and loads the file; a damaged file is
  // rebuilt from its backup. Throws std::runtime_error when the file cannot be
  // created or opened, or when the first rewrite of a new file fails.
  static QCoro::Task<std::unique_ptr<SettingsStore>> open(QString directory);

  // The application's store: opened once, then the same instance.
  static QCoro::Task<SettingsStore*> openDefault(QString directory);
  static SettingsStore* defaultStore();
  static void setDefaultStore(std::unique_ptr<SettingsStore> store);

  ~SettingsStore() override;

  // The text value of `key`; nothing when the key is absent or holds no text.
  std::optional<QString> read(const QString& key) const;
  void write(const QString& key, const QString& value);
  void remove(const QString& key);

  QString mainPath() const { return mainPath_; }
  QString backupPath() const { return backupPath_; }

  // Completes when no rewrite is asked for or running.
  QCoro::Task<> whenWritten();
  // Finishes any pending rewrite before returning, blocking the UI thread.
  void flushNow();

 signals:
  // One rewrite has ended (successfully or not).
  void rewritten();
  // No rewrite is asked for or running any more.
  void idle();
  // A rewrite could not write the settings file: what was saved is not kept.
  void writeFailed();

 private:
  explicit SettingsStore(const QString& directory);
  void requestRewrite();
  QCoro::Task<> runRewrites();
  void report(const QStringList& errors) const;

  QString mainPath_;
  QString backupPath_;
  SettingsMap values_ = SettingsMap::object();
  bool dirty_ = false;
  bool running_ = false;
  QFuture<QStringList> inFlight_;
};

}  // namespace mivra
