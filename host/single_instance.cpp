#include "host/single_instance.h"

#include "toolkit/debug_print.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace mivra::host {

namespace {

constexpr char kRaise[] = "raise";
constexpr char kActivated[] = "ok\n";
constexpr char kShown[] = "shown\n";
// A hand-over is one short line; a longer one is dropped with its connection.
constexpr qint64 kMaxLineBytes = 64 * 1024;
constexpr char kSocketFolderName[] = "mivra";

// A token travels as text between two words: "-" stands for none.
QByteArray word(const QByteArray& token) { return token.isEmpty() ? QByteArray("-") : token.toPercentEncoding(); }
// Percent-encoding leaves no space or newline in a token, so splitting at spaces in listen()
// works: "a b" travels as "a%20b".
QByteArray unword(const QByteArray& word) { return word == "-" ? QByteArray() : QByteArray::fromPercentEncoding(word); }

// The folder of the hand-over socket: "mivra" in the user's runtime folder,
// else (no XDG_RUNTIME_DIR, or one that Qt refused) in the user's cache folder; made 0700 and used only while it is a
// real folder (not a link) that this user owns and nobody else may enter. Never a shared folder: another user could put
// a socket of the expected name there first. Empty, with `problem` set, when there is no such folder.
QString socketFolder(QString* problem) {
  // Without XDG_RUNTIME_DIR Qt would make one of its own in the shared
  // temporary folder: the cache folder in the user's home instead.
  QString base;
  if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
    base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  }
  if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (base.isEmpty() || !QDir().mkpath(base)) {
    *problem = QStringLiteral("没有可用的私有文件夹");
    return {};
  }
  const QString folder = base + u'/' + QLatin1String(kSocketFolderName);
  const QByteArray path = QFile::encodeName(folder);
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
    *problem = QStringLiteral("无法创建文件夹 %1（%2）").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    return {};
  }
  struct stat info {};
  if (::lstat(path.constData(), &info) != 0) {
    *problem = QStringLiteral("无法读取文件夹 %1（%2）").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    return {};
  }
  if (!S_ISDIR(info.st_mode)) {
    *problem = QStringLiteral("%1 不是文件夹").arg(folder);
  } else if (info.st_uid != ::geteuid()) {
    *problem = QStringLiteral("文件夹 %1 属于另一个用户").arg(folder);
  } else if ((info.st_mode & 077) != 0) {
    *problem = QStringLiteral("文件夹 %1 其他用户也可以访问（权限 %2）")
                   .arg(folder)
                   .arg(info.st_mode & 0777, 3, 8, QLatin1Char('0'));
  } else {
    return folder;
  }
  return {};
}

}  // namespace

Activation Activation::fromEnvironment() {
  return {qgetenv("XDG_ACTIVATION_TOKEN"), qgetenv("DESKTOP_STARTUP_ID"), {}};
}

SingleInstance::SingleInstance(QString profile, std::chrono::milliseconds timeout)
    : profile_(std::move(profile)), timeout_(timeout) {}

QString SingleInstance::socketName() {
  if (!name_.isEmpty() || !socketProblem_.isEmpty()) return name_;
  const QString folder = socketFolder(&socketProblem_);
  if (folder.isEmpty()) return {};
  const QByteArray hash = QCryptographicHash::hash(profile_.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  name_ = folder + QStringLiteral("/mivra-") + QString::fromLatin1(hash);
  return name_;
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::instanceKey() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

SingleInstance::Start SingleInstance::start(const Activation& activation) {
  if (!QDir().mkpath(profile_)) {
    problem_ = QStringLiteral("无法创建文件夹 %1").arg(profile_);
    return Start::ProfileUnusable;
  }
  lock_ = std::make_unique<QLockFile>(profile_ + u'/' + QLatin1String(kLockFileName));
  // Stale only when its process is gone: an owner that runs for days keeps it.
  lock_->setStaleLockTime(0);
  // Does not wait. The lock lasts as long as lock_ does, so this object must outlive the use of
  // the profile.
  if (lock_->tryLock(0)) return Start::Owner;
  if (lock_->error() != QLockFile::LockFailedError) {
    problem_ = QStringLiteral("无法在文件夹 %1 中写入文件").arg(profile_);
    return Start::ProfileUnusable;
  }
  return handOver(activation);
}

SingleInstance::Start SingleInstance::handOver(const Activation& activation) {
  QLocalSocket socket;
  const QString name = socketName();
  if (name.isEmpty()) tk::debugPrint(QStringLiteral("无法联系正在运行的 Mivra: ") + socketProblem_);
  QElapsedTimer clock;
  clock.start();
  QByteArray answer;
  if (!name.isEmpty()) socket.connectToServer(name);
  if (!name.isEmpty() && socket.waitForConnected(int(timeout_.count()))) {
    socket.write(QByteArray(kRaise) + ' ' + word(activation.xdgToken) + ' ' + word(activation.startupId) + ' ' +
                 word(activation.mailAddress.toUtf8()) + '\n');
    socket.flush();
    while (!answer.contains('\n') && clock.elapsed() < timeout_.count()) {
      if (socket.waitForReadyRead(int(timeout_.count() - clock.elapsed()))) answer += socket.readAll();
      if (socket.state() != QLocalSocket::ConnectedState && !socket.bytesAvailable()) break;
    }
  }
  if (answer == kActivated) {
    tk::debugPrint(QStringLiteral("Mivra 已在运行: 已显示它的窗口"));
    return Start::HandedOver;
  }
  if (answer == kShown) {
    tk::debugPrint(QStringLiteral("Mivra 已在运行: 已显示它的窗口，但窗口系统没有把它切换到前台"));
    return Start::ShownNotActivated;
  }
  tk::debugPrint(QStringLiteral("Mivra 已在运行，但没有在 %1 毫秒内回应").arg(timeout_.count()));
  return Start::OwnerNotAnswering;
}

void SingleInstance::listen(Raise raise) {
  const QString name = socketName();
  if (name.isEmpty()) {
    tk::debugPrint(QStringLiteral("无法接收以后的启动: ") + socketProblem_);
    return;
  }
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // This copy holds the lock: a socket of that name is left by one that is gone.
  QLocalServer::removeServer(name);
  if (!server_->listen(name)) {
    tk::debugPrint(QStringLiteral("无法接收以后的启动: ") + server_->errorString());
    return;
  }
  connect(server_, &QLocalServer::newConnection, this, [this, raise = std::move(raise)] {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
      connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      // Never more than a line's bound held for a client.
      client->setReadBufferSize(kMaxLineBytes + 1);
      connect(client, &QLocalSocket::readyRead, client, [client, raise] {
        if (!client->canReadLine()) {
          if (client->bytesAvailable() > kMaxLineBytes) {
            tk::debugPrint(QStringLiteral("以后的启动发来的一行过长，已丢弃"));
            client->abort();
            client->deleteLater();
          }
          return;
        }
        const QList<QByteArray> words = client->readLine(kMaxLineBytes + 1).trimmed().split(' ');
        if (words.value(0) != kRaise) return;
        const QPointer<QLocalSocket> asking(client);
        raise({unword(words.value(1, "-")), unword(words.value(2, "-")),
               QString::fromUtf8(unword(words.value(3, "-")))},
              [asking](bool activated) {
                if (!asking) return;
                asking->write(activated ? kActivated : kShown);
                asking->flush();
                asking->disconnectFromServer();
              });
      });
    }
  });
}

int explainFailedStart(SingleInstance::Start start, const QString& problem) {
  QString title;
  QString text;
  if (start == SingleInstance::Start::OwnerNotAnswering) {
    title = QStringLiteral("Mivra 已在运行，但没有回应");
    text = QStringLiteral("另一个 Mivra 正在使用同一个账号资料，但它没有回应。\n\n"
                          "请等它恢复后再试；如果它一直没有回应，请先结束它（例如在系统监视器中），再启动 Mivra。");
  } else {
    title = QStringLiteral("无法使用 Mivra 的数据文件夹");
    text = problem + QStringLiteral("。\n\nMivra 在这个文件夹中保存设置和网页数据。请确认它可以写入、"
                                    "磁盘还有空间，然后再启动 Mivra。");
  }
  tk::debugPrint(QStringLiteral("启动失败: ") + title + QStringLiteral(": ") + problem);
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Mivra"), title, QMessageBox::NoButton);
  box.setInformativeText(text);
  box.setTextFormat(Qt::PlainText);
  box.addButton(QStringLiteral("退出"), QMessageBox::AcceptRole);
  // The box runs in the application's own loop, not a loop of its own, so that
  // a termination signal (a logout, a `kill`), which quits that loop, ends it too.
  QObject::connect(&box, &QDialog::finished, &box, [] { QCoreApplication::exit(1); });
  box.open();
  // Keeps this function, and so the box on its stack, alive until the box closes or the
  // application quits.
  QCoreApplication::exec();
  return 1;
}

}  // namespace mivra::host
