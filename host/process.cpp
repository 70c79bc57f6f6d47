#include "host/process.h"

#include "toolkit/file_modes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTranslator>

#include <cerrno>
#include <clocale>
#include <csignal>
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <langinfo.h>
#endif
#include <sys/socket.h>
#include <unistd.h>

namespace mivra::host {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
int signalPipe[2] = {-1, -1};
QtMessageHandler previousHandler = nullptr;

// Async-signal-safe: one byte to the event loop, and the next signal kills.
void onQuitSignal(int number) {
  const int savedErrno = errno;  // of the code that the signal interrupted
  for (int each : kQuitSignals) std::signal(each, SIG_DFL);
  const char byte = static_cast<char>(number);
  [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
  errno = savedErrno;
}

// Whether a graphics card draws GL for this user. On Linux that takes a DRM
// render node that the user may open; without one (a virtual machine, a
// remote or nested session, a machine without a card) Mesa's GL is llvmpipe:
// the processor draws all the same, but through GL's copies, with LLVM's
// compiler loaded into the process (about 45 MiB of it resident).
bool gpuDrawsGl() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  const QDir nodes(QStringLiteral("/dev/dri"));
  for (const QString& name : nodes.entryList({QStringLiteral("renderD*")}, QDir::System)) {
    if (::access(QFile::encodeName(nodes.filePath(name)).constData(), R_OK | W_OK) == 0) return true;
  }
  return false;
#else
  return true;
#endif
}

}  // namespace

void chooseDrawing() {
  // A renderer chosen in the environment stands.
  const QByteArray chosen =
      qEnvironmentVariableIsSet("QT_QUICK_BACKEND") ? qgetenv("QT_QUICK_BACKEND") : qgetenv("QMLSCENE_DEVICE");
  if (chosen.isEmpty() ? gpuDrawsGl() : chosen != "software") {
    // The engine's view and the window share GL contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return;
  }
  // Without a card: Qt Quick's software renderer for the engine's view, and
  // the engine's own software compositor (it turns its GPU work off when Qt
  // Quick draws in software). The X11 plugin is given no GL integration: it
  // would make a GL context only to ask whether GL may be used from threads,
  // and load Mesa and LLVM for that. Only for this process: a program that
  // Mivra starts (a browser for a link) does not inherit it.
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  static char noGlIntegration[] = "QT_XCB_GL_INTEGRATION=none";
  if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) tk::setVariableForProcessOnly(noGlIntegration);
  // Without GL there are no contexts to share; the engine, which cannot know
  // that, says once that the attribute is missing. That line is not passed on.
  // (Its helper processes still say "No suitable graphics backend found".)
  previousHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.startsWith(u"Qt WebEngine seems to be initialized from a plugin.")) return;
    previousHandler(type, context, text);
  });
}

bool drawsInSoftware() {
  // (Qt 6.4's graphicsApi() tells the RHI's API even then; the scene graph's
  // backend says "software".)
  return QQuickWindow::sceneGraphBackend() == u"software";
}

void quitOnTerminationSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
    char byte = 0;
    [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
    notifier->setEnabled(false);
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int each : kQuitSignals) sigaction(each, &action, nullptr);
}

void useUtf8CharacterEncoding() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  // Qt encodes all 8-bit text in UTF-8, but Xlib, which Qt's X11 plugin uses
  // for the ICCCM window title (WM_NAME), reads the encoding from the C
  // library's LC_CTYPE. Under "C"/"POSIX" (no LANG) the title's UTF-8 bytes are
  // labelled Latin-1 and come out garbled: "保存文件" reads "ä¿\u009då­...".
  // Only the character encoding changes; the language stays the system's.
  const char* codeset = nl_langinfo(CODESET);
  if (qstricmp(codeset, "UTF-8") == 0 || qstricmp(codeset, "utf8") == 0) return;
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C.utf8");
#endif
}

void prepareProcess() {
  // The profile is the user's alone; what the user saves gets his own modes
  // where it is put in place.
  tk::keepNewFilesPrivate();
  chooseDrawing();
  // Qt WebEngine 6.4 on Linux gives assistive technologies the page's content
  // (text, links, headings) only when this is set; it then builds its
  // accessibility tree only while one is connected (QAccessible::isActive()).
  if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY")) {
    qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
  }
  // The web engine's switches are Mivra's (host/webengine/engine_switches),
  // set once the policy is known, before the engine starts; the place is
  // made now, while no other thread reads the environment. A program that
  // Mivra starts gets the user's own value.
  tk::reserveVariableForProcessOnly("QTWEBENGINE_CHROMIUM_FLAGS", 4096);
}

void prepareApplication() {
  useUtf8CharacterEncoding();
  QCoreApplication::setApplicationName(QStringLiteral("Mivra"));
  // An earlier version left the profile readable by others.
  for (const auto location : {QStandardPaths::AppDataLocation, QStandardPaths::CacheLocation}) {
    tk::mendPrivateTree(QStandardPaths::writableLocation(location));
  }
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.mivra.Mivra"));
  QGuiApplication::setQuitOnLastWindowClosed(true);
  quitOnTerminationSignals();
  installTranslations();
  // The spell checker's dictionaries are Mivra's own: those the package
  // installs beside bin/, else the build tree's in bin/. Named to the engine
  // (which reads the variable when it starts) whatever the environment says:
  // Debian's /etc/environment.d names the system's folder
  // (/usr/share/hunspell-bdic/), which may hold no dictionary, or one under
  // another name, and the engine then looks nowhere else.
  const QString dictionaries = ownDictionaryFolder(QCoreApplication::applicationDirPath());
  if (!dictionaries.isEmpty()) qputenv("QTWEBENGINE_DICTIONARIES_PATH", QFile::encodeName(dictionaries));
}

QString ownDictionaryFolder(const QString& programFolder) {
  for (const QString& folder :
       {QDir::cleanPath(programFolder + QStringLiteral("/../share/mivra/qtwebengine_dictionaries")),
        QDir::cleanPath(programFolder + QStringLiteral("/qtwebengine_dictionaries"))}) {
    if (QFileInfo(folder).isDir()) return folder;
  }
  return {};
}

QLocale applicationLocale() { return QLocale(QLocale::Chinese, QLocale::China); }

void installTranslations() {
  const QLocale locale = applicationLocale();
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
