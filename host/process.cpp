#include "host/process.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace mivra::host {

void prepareProcess() {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  if (!qEnvironmentVariableIsSet("QT_WIDGETS_RHI")) qputenv("QT_WIDGETS_RHI", "1");
}

void prepareApplication() {
  QCoreApplication::setApplicationName(QStringLiteral("Mivra"));
  QGuiApplication::setDesktopFileName(QStringLiteral("mivra"));
  QGuiApplication::setQuitOnLastWindowClosed(true);
  installTranslations();
}

QLocale platformLocale() {
  const QLocale system = QLocale::system();
  if (system.language() == QLocale::C) return QLocale(QLocale::Chinese, QLocale::China);
  return system;
}

void installTranslations() {
  // The application's default locale is what the web engine takes for its own
  // texts and the languages it asks pages for.
  const QLocale locale = platformLocale();
  QLocale::setDefault(locale);
  const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const char* catalogue : {"qtbase", "qtwebengine"}) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(locale, QString::fromLatin1(catalogue), QStringLiteral("_"), directory)) {
      QCoreApplication::installTranslator(translator);
    } else {
      delete translator;
    }
  }
}

}  // namespace mivra::host
