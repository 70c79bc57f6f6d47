#include "host/single_instance.h"

#include "toolkit/debug_print.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace mivra::host {

namespace {

constexpr char kRaise[] = "raise\n";
constexpr char kRaised[] = "ok\n";

}  // namespace

SingleInstance::SingleInstance(QString key, std::chrono::milliseconds timeout) : timeout_(timeout) {
  QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (directory.isEmpty()) directory = QDir::tempPath();
  const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  name_ = directory + QStringLiteral("/mivra-") + QString::fromLatin1(hash);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::instanceKey() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

bool SingleInstance::handOver() {
  QLocalSocket socket;
  socket.connectToServer(name_);
  QElapsedTimer clock;
  clock.start();
  if (!socket.waitForConnected(int(timeout_.count()))) return false;  // no running copy
  socket.write(kRaise);
  socket.flush();
  QByteArray answer;
  while (!answer.contains('\n') && clock.elapsed() < timeout_.count()) {
    if (socket.waitForReadyRead(int(timeout_.count() - clock.elapsed()))) answer += socket.readAll();
    if (socket.state() != QLocalSocket::ConnectedState && !socket.bytesAvailable()) break;
  }
  if (answer == kRaised) {
    tk::debugPrint(QStringLiteral("Mivra 已在运行: 已显示它的窗口"));
    return true;
  }
  tk::debugPrint(QStringLiteral("运行中的 Mivra 没有在 %1 毫秒内回应: 照常启动").arg(timeout_.count()));
  return false;
}

void SingleInstance::listen(std::function<void()> raise) {
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name_)) {
    // Left by a copy that is gone, or held by one that did not answer.
    QLocalServer::removeServer(name_);
    if (!server_->listen(name_)) {
      tk::debugPrint(QStringLiteral("无法确保只运行一个 Mivra: ") + server_->errorString());
      return;
    }
  }
  connect(server_, &QLocalServer::newConnection, this, [this, raise = std::move(raise)] {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
      connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      connect(client, &QLocalSocket::readyRead, client, [client, raise] {
        if (!client->canReadLine() || client->readLine() != kRaise) return;
        raise();
        client->write(kRaised);
        client->flush();
        client->disconnectFromServer();
      });
    }
  });
}

}  // namespace mivra::host
