#pragma once

#include "toolkit/export.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

namespace mivra::tk {

// What a native plugin half publishes through its registrar: its implementation
// of one platform interface (platform_services.h).
class MIVRA_TK_EXPORT PlatformService {
 public:
  virtual ~PlatformService();
};

// Hands one plugin the view it serves and takes the service it publishes.
class MIVRA_TK_EXPORT PluginRegistrar {
 public:
  PluginRegistrar(QString key, QWidget* view);

  const QString& key() const { return key_; }
  QWidget* view() const { return view_; }
  void publish(std::unique_ptr<PlatformService> service) { service_ = std::move(service); }
  PlatformService* service() const { return service_.get(); }

 private:
  QString key_;
  QPointer<QWidget> view_;
  std::unique_ptr<PlatformService> service_;
};

// One registrar per plugin key (the plugin class's name); the published services
// are looked up by the same key.
class MIVRA_TK_EXPORT PluginRegistry {
 public:
  explicit PluginRegistry(QWidget* view = nullptr);
  virtual ~PluginRegistry();
  PluginRegistry(const PluginRegistry&) = delete;
  PluginRegistry& operator=(const PluginRegistry&) = delete;

  // A new registrar for `key`; a key can be registered once only (std::logic_error).
  PluginRegistrar* registrarForPlugin(const QString& key);

  PlatformService* lookup(const QString& key) const;
  // The service published for the platform interface T, under T::kPluginKey.
  template <class T>
  T* lookup() const {
    return dynamic_cast<T*>(lookup(QString::fromLatin1(T::kPluginKey)));
  }

  // The registered keys, in the order of registration.
  QStringList keys() const;

  // Releases every published service.
  void releaseServices();

  // The registry of the running application (the view controller), if any.
  static PluginRegistry* current();
  static void setCurrent(PluginRegistry* registry);

 private:
  QWidget* view_;
  std::vector<std::unique_ptr<PluginRegistrar>> registrars_;
};

}  // namespace mivra::tk
