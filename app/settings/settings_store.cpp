#include "app/settings/settings_store.h"

#include "toolkit/debug_print.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QtConcurrent>

#include <stdexcept>

namespace mivra {

namespace {

std::unique_ptr<SettingsStore>& defaultInstance() {
  static std::unique_ptr<SettingsStore> instance;
  return instance;
}

// A settings file holds a handful of short members; anything much larger is
// not one of ours, and is not read into memory.
constexpr qint64 kLargestSettingsFile = 1 << 20;
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// What opening finds on disk.
struct Loaded {
  bool isNew = false;    // nothing to start from: the files are written afresh
  bool rebuilt = false;  // the values come from the backup: a rewrite is asked for
  SettingsMap values = SettingsMap::object();
  QStringList notes;  // developer-log notes of a recovery
  QString fatal;      // the file could not be created or opened
};

std::optional<QByteArray> readWhole(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestSettingsFile) return std::nullopt;
  QByteArray bytes = file.read(kLargestSettingsFile + 1);
  if (file.error() != QFileDevice::NoError || bytes.size() > kLargestSettingsFile) return std::nullopt;
  return bytes;
}

// Writes `bytes` as the whole of `path` through a temporary file beside it,
// flushed to disk and renamed over it: a crash leaves the old file or the
// new one, never a part. The file is the owner's alone. An error's text, or
// nothing.
QString writeWhole(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  file.setPermissions(kOwnerOnly);
  if (file.write(bytes) != bytes.size()) return file.errorString();
  if (!file.commit()) return file.errorString();
  return {};
}

// Keeps a copy of a damaged main file beside it (one, the latest), for anyone
// who wants to look at it, before it is written over.
void keepDamaged(QFile& main, const QString& mainPath, QStringList* notes) {
  const QString copyPath = mainPath + QStringLiteral(".damaged");
  QSaveFile copy(copyPath);
  bool kept = main.seek(0) && copy.open(QIODevice::WriteOnly);
  if (kept) copy.setPermissions(kOwnerOnly);
  while (kept && !main.atEnd()) {
    const QByteArray chunk = main.read(1 << 16);
    kept = main.error() == QFileDevice::NoError && copy.write(chunk) == chunk.size();
  }
  if (kept && copy.commit()) {
    *notes << QStringLiteral("损坏的设置文件已保存为 %1").arg(copyPath);
  } else {
    *notes << QStringLiteral("无法保存损坏的设置文件: %1").arg(copyPath);
  }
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
  // The files are the owner's alone, also when an earlier version left them wider.
  main.setPermissions(kOwnerOnly);
  if (QFileInfo::exists(backupPath)) QFile::setPermissions(backupPath, kOwnerOnly);
  if (main.size() == 0) {
    // What a write cut short leaves: the backup, when it holds settings,
    // stands in; otherwise this is a first start.
    const std::optional<QByteArray> backup = readWhole(backupPath);
    std::optional<SettingsMap> saved;
    if (backup && !backup->isEmpty()) saved = parseSettingsObject(*backup);
    if (!saved) {
      loaded.isNew = true;
      return loaded;
    }
    loaded.notes << QStringLiteral("设置文件为空，从备份恢复: %1").arg(mainPath);
    loaded.values = std::move(*saved);
    loaded.rebuilt = true;
    return loaded;
  }
  std::optional<SettingsMap> values;
  if (main.size() <= kLargestSettingsFile) {
    const QByteArray bytes = main.readAll();
    if (main.error() == QFileDevice::NoError) values = parseSettingsObject(bytes);
  }
  if (values) {
    loaded.values = std::move(*values);
    return loaded;
  }
  loaded.notes << QStringLiteral("设置文件已损坏，从备份恢复: %1").arg(mainPath);
  keepDamaged(main, mainPath, &loaded.notes);
  loaded.values = settingsFromBackup(readWhole(backupPath), &loaded.notes);
  loaded.rebuilt = true;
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

// Replaces the main file, then the backup, each whole. `bytes` are always
// the encoding of parsed settings.
WriteErrors writeFiles(const QString& mainPath, const QString& backupPath, const QByteArray& bytes) {
  WriteErrors errors;
  if (const QString error = writeWhole(mainPath, bytes); !error.isEmpty()) {
    errors.main = QStringLiteral("设置文件写入失败: %1: %2").arg(mainPath, error);
    return errors;
  }
  QDir().mkpath(QFileInfo(backupPath).path());
  if (const QString error = writeWhole(backupPath, bytes); !error.isEmpty()) {
    errors.backup = QStringLiteral("设置备份写入失败: %1: %2").arg(backupPath, error);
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
  } else if (loaded.rebuilt) {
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
  QMetaObject::invokeMethod(
      this, [this] { runRewrites(); }, Qt::QueuedConnection);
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
