#include "app/settings/settings_store.h"

#include "toolkit/debug_print.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>

#include <stdexcept>

namespace mivra {

namespace {

std::unique_ptr<SettingsStore>& defaultInstance() {
  static std::unique_ptr<SettingsStore> instance;
  return instance;
}

// What opening finds on disk.
struct Loaded {
  bool isNew = false;         // the main file was empty: it is written afresh
  SettingsMap values = SettingsMap::object();
  QStringList notes;          // developer-log notes of a recovery
  QString fatal;              // the file could not be created or opened
};

std::optional<QByteArray> readWhole(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes;
}

Loaded loadFiles(const QString& mainPath, const QString& backupPath) {
  Loaded loaded;
  QFile main(mainPath);
  if (!QDir().mkpath(QFileInfo(mainPath).path())) {
    loaded.fatal = QStringLiteral("无法创建目录 %1").arg(QFileInfo(mainPath).path());
    return loaded;
  }
  if (!main.open(QIODevice::ReadWrite)) {  // creates a missing file, never truncates
    loaded.fatal = QStringLiteral("无法打开 %1: %2").arg(mainPath, main.errorString());
    return loaded;
  }
  if (main.size() == 0) {
    loaded.isNew = true;
    return loaded;
  }
  const QByteArray bytes = main.readAll();
  std::optional<SettingsMap> values;
  if (main.error() == QFileDevice::NoError) values = parseSettingsObject(bytes);
  if (values) {
    loaded.values = std::move(*values);
    return loaded;
  }
  loaded.notes << QStringLiteral("设置文件已损坏，从备份恢复: %1").arg(mainPath);
  if (!QFileInfo::exists(backupPath)) QFile(backupPath).open(QIODevice::WriteOnly);
  loaded.values = settingsFromBackup(readWhole(backupPath), &loaded.notes);
  return loaded;
}

// What one rewrite could not do.
struct WriteErrors {
  QString main;    // the main file keeps its earlier content
  QString backup;  // the main file has the new content; its copy failed
  QStringList lines() const {
    QStringList all;
    for (const QString& error : {main, backup}) {
      if (!error.isEmpty()) all << error;
    }
    return all;
  }
};

// Replaces the main file's content in place, then the backup's.
WriteErrors writeFiles(const QString& mainPath, const QString& backupPath, const QByteArray& bytes) {
  WriteErrors errors;
  QFile main(mainPath);
  if (!main.open(QIODevice::ReadWrite) || main.write(bytes) != bytes.size() || !main.resize(bytes.size()) ||
      !main.flush()) {
    errors.main = QStringLiteral("设置文件写入失败: %1: %2").arg(mainPath, main.errorString());
    return errors;
  }
  main.close();
  QDir().mkpath(QFileInfo(backupPath).path());
  QFile backup(backupPath);
  if (!backup.open(QIODevice::WriteOnly | QIODevice::Truncate) || backup.write(bytes) != bytes.size() ||
      !backup.flush()) {
    errors.backup = QStringLiteral("设置备份写入失败: %1: %2").arg(backupPath, backup.errorString());
  }
  return errors;
}

}  // namespace

SettingsStore::SettingsStore(const QString& directory)
    : mainPath_(directory + u'/' + QLatin1String(kFileName)),
      backupPath_(directory + u'/' + QLatin1String(kBackupName)) {
  if (QCoreApplication* app = QCoreApplication::instance()) {
    connect(app, &QCoreApplication::aboutToQuit, this, &SettingsStore::flushNow);
  }
}

SettingsStore::~SettingsStore() { inFlight_.waitForFinished(); }

QCoro::Task<std::unique_ptr<SettingsStore>> SettingsStore::open(QString directory) {
  std::unique_ptr<SettingsStore> store(new SettingsStore(directory));
  Loaded loaded = co_await QtConcurrent::run(loadFiles, store->mainPath_, store->backupPath_);
  if (!loaded.fatal.isEmpty()) throw std::runtime_error(loaded.fatal.toStdString());
  for (const QString& note : loaded.notes) tk::debugPrint(note);
  store->values_ = std::move(loaded.values);
  if (loaded.isNew) {
    const WriteErrors errors =
        co_await QtConcurrent::run(writeFiles, store->mainPath_, store->backupPath_, encodeSettings(store->values_));
    // A new file that cannot be written stops the start; a backup that cannot
    // be written is only reported, as for any rewrite.
    if (!errors.main.isEmpty()) throw std::runtime_error(errors.main.toStdString());
    store->report(errors.lines());
  } else if (!loaded.notes.isEmpty()) {
    store->requestRewrite();
  }
  co_return store;
}

QCoro::Task<SettingsStore*> SettingsStore::openDefault(QString directory) {
  if (!defaultInstance()) setDefaultStore(co_await open(directory));
  co_return defaultInstance().get();
}

SettingsStore* SettingsStore::defaultStore() { return defaultInstance().get(); }

void SettingsStore::setDefaultStore(std::unique_ptr<SettingsStore> store) { defaultInstance() = std::move(store); }

std::optional<QString> SettingsStore::read(const QString& key) const {
  const auto it = values_.find(key.toStdString());
  if (it == values_.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

void SettingsStore::write(const QString& key, const QString& value) {
  values_[key.toStdString()] = value.toStdString();
  requestRewrite();
}

void SettingsStore::remove(const QString& key) {
  values_.erase(key.toStdString());
  requestRewrite();
}

void SettingsStore::requestRewrite() {
  dirty_ = true;
  if (running_) return;
  running_ = true;
  // Starts on the next turn of the event loop, so that writes made one after
  // another without yielding reach the file in one rewrite.
  QMetaObject::invokeMethod(this, [this] { runRewrites(); }, Qt::QueuedConnection);
}

QCoro::Task<> SettingsStore::runRewrites() {
  const QPointer<SettingsStore> self(this);
  while (dirty_) {
    dirty_ = false;
    inFlight_ = QtConcurrent::run([main = mainPath_, backup = backupPath_, bytes = encodeSettings(values_)] {
      return writeFiles(main, backup, bytes).lines();
    });
    const QStringList errors = co_await inFlight_;
    if (!self) co_return;
    report(errors);
    // The main file's failure comes first, alone (the backup is not tried then).
    if (!errors.isEmpty() && errors.first().startsWith(QStringLiteral("设置文件写入失败"))) emit writeFailed();
    emit rewritten();
  }
  running_ = false;
  emit idle();
}

QCoro::Task<> SettingsStore::whenWritten() {
  if (running_) co_await qCoro(this, &SettingsStore::idle);
}

void SettingsStore::flushNow() {
  inFlight_.waitForFinished();
  if (!dirty_) return;
  dirty_ = false;
  report(writeFiles(mainPath_, backupPath_, encodeSettings(values_)).lines());
}

void SettingsStore::report(const QStringList& errors) const {
  for (const QString& error : errors) tk::debugPrint(error);
}

}  // namespace mivra
