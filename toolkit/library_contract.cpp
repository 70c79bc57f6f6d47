#include "toolkit/library_contract.h"

#include <QCoreApplication>
#include <QDir>

#include <type_traits>

// The declarations above and the types the loaders cast to must agree.
static_assert(std::is_same_v<decltype(&mivra_app_main), mivra::tk::AppRoutine>);
static_assert(std::is_same_v<decltype(&mivra_app_register_plugins), mivra::tk::AppRoutine>);
static_assert(std::is_same_v<decltype(&mivra_app_show_policy), mivra::tk::AppReport>);
static_assert(std::is_same_v<decltype(&mivra_web_view_create), mivra::tk::CreateWebView>);
static_assert(std::is_same_v<decltype(&mivra_web_view_forget_site), mivra::tk::ForgetSite>);
static_assert(std::is_same_v<decltype(&mivra_web_view_engine_version), mivra::tk::EngineVersion>);

namespace mivra::tk {

QString loadableLibraryFileName(const QString& name) {
#if defined(Q_OS_WIN)
  return name + QStringLiteral(".dll");
#elif defined(Q_OS_MACOS)
  return QStringLiteral("lib") + name + QStringLiteral(".dylib");
#else
  return QStringLiteral("lib") + name + QStringLiteral(".so");
#endif
}

QString libraryDirectory() {
#if defined(Q_OS_MACOS)
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../Frameworks"));
#else
  // MIVRA_LIBDIR: the library directory relative to the installation prefix
  // (lib, or lib/x86_64-linux-gnu under /usr on Debian); bin/ is its sibling.
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../" MIVRA_LIBDIR));
#endif
}

QString loadableLibraryPath(const QString& name) { return libraryDirectory() + u'/' + loadableLibraryFileName(name); }

}  // namespace mivra::tk
