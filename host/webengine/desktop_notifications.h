#pragma once

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

class QWebEngineNotification;
class QWidget;

namespace mivra::host {

// The pages' notifications as desktop notifications, through the freedesktop
// notification service on the session bus: title, body, the application's
// name and icon. Activating one clicks it for the page and raises the window
// it came from. Without a notification service a debug line says so.
class DesktopNotifications : public QObject {
  Q_OBJECT
 public:
  explicit DesktopNotifications(QObject* parent = nullptr);
  ~DesktopNotifications() override;

  void show(std::unique_ptr<QWebEngineNotification> notification, QWidget* window);

 private slots:
  void onActionInvoked(uint id, const QString& action);
  void onClosed(uint id, uint reason);

 private:
  struct Shown {
    std::unique_ptr<QWebEngineNotification> notification;
    QPointer<QWidget> window;
  };
  std::map<uint, Shown> shown_;
};

}  // namespace mivra::host
