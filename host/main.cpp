#include "host/accessibility.h"
#include "host/main_window.h"
#include "host/platform/native_plugins.h"
#include "host/process.h"
#include "host/single_instance.h"
#include "toolkit/library_contract.h"
#include "toolkit/view_controller.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QLibrary>

#include <cstdio>
#include <optional>

namespace {

// "--version", "--help" and "--show-policy" answer on standard output,
// without a window;
// "--background" starts without one; a mail address (mailto:…, as the
// desktop passes it to its mail program) opens a new mail to it; every other
// argument is ignored (a launcher may pass some).
// The administrator's policy in force, as the application library reads it.
int showPolicy(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QLibrary library(mivra::tk::loadableLibraryPath(QString::fromLatin1(mivra::tk::kAppLibraryName)));
  const auto report = library.load()
                          ? reinterpret_cast<mivra::tk::AppReport>(library.resolve(mivra::tk::kAppShowPolicySymbol))
                          : nullptr;
  if (!report) {
    std::fprintf(stderr, "无法运行应用程序库: %s\n", qPrintable(library.errorString()));
    return 1;
  }
  return report();
}

// Mivra's version, then the engine's: its Chromium version and the one whose
// security fixes it carries, as the web engine module's engine library reports
// them. The host does not link the engine; only this answer loads the module,
// which starts no engine.
int showVersion(int argc, char** argv) {
  std::printf("Mivra %s\n", MIVRA_VERSION);
  std::fflush(stdout);
  // Without it the engine library, loaded into an application that has made
  // no GL context, warns on the console; it does nothing else here.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QCoreApplication app(argc, argv);
  QLibrary module(mivra::host::WebViewPlugin::modulePath());
  const auto version = module.load()
                           ? reinterpret_cast<mivra::tk::EngineVersion>(module.resolve(mivra::tk::kEngineVersionSymbol))
                           : nullptr;
  if (!version) {
    std::fprintf(stderr, "无法载入网页引擎: %s\n", qPrintable(module.errorString()));
    return 1;
  }
  const char* chromium = nullptr;
  const char* securityPatch = nullptr;
  version(&chromium, &securityPatch);
  std::printf("网页引擎: Chromium %s（安全补丁 %s）\n", chromium, securityPatch);
  return 0;
}

std::optional<int> answeredOnTheCommandLine(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
  // The help text below is written out whole, in Chinese.
  const QCommandLineOption version(QStringLiteral("version"));
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption policy(QStringLiteral("show-policy"));
  parser.addOption(version);
  parser.addOption(help);
  parser.addOption(policy);
  parser.parse(arguments);
  if (parser.isSet(version)) return showVersion(argc, argv);
  if (parser.isSet(policy)) return showPolicy(argc, argv);
  if (parser.isSet(help)) {
    std::printf("用法: Mivra [--background] [--show-policy] [--version] [--help] [mailto:地址]\n"
                "\n"
                "Mivra 是网页邮件服务器的桌面客户端：登录后在窗口中打开服务器的邮箱页面，\n"
                "并通过保存对话框保存附件。服务器设置在登录界面的“手动设置”中填写。\n"
                "\n"
                "  mailto:地址   写一封新邮件给这个地址（RFC 6068，可带 subject、cc、body 等）；\n"
                "                Mivra 已在运行时交给它；有保存的账号和密码时自动登录\n"
                "  --background  不显示窗口启动：有保存的账号和密码时自动登录，在系统托盘中运行\n"
                "                （登录系统时启动用它）；否则照常显示登录界面\n"
                "  --show-policy 显示管理员的策略文件（/etc/mivra/policies.json）中生效的设置\n"
                "                及每个值的来源，然后退出\n"
                "  --version     显示版本并退出\n"
                "  -h, --help    显示这段说明并退出\n");
    return 0;
  }
  return std::nullopt;
}

// The mail address among the arguments (the desktop passes its mail program
// one, %u), or nothing.
QString mailAddressArgument(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const QString argument = QString::fromLocal8Bit(argv[i]);
    if (argument.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) return argument;
  }
  return {};
}

}  // namespace

int main(int argc, char* argv[]) {
  if (const std::optional<int> status = answeredOnTheCommandLine(argc, argv)) return *status;
  mivra::host::prepareProcess();
  QApplication app(argc, argv);
  QApplication::setApplicationVersion(QStringLiteral(MIVRA_VERSION));
  mivra::host::prepareApplication();
  mivra::host::installAccessibilityFixes();

  // One copy a profile: a later start brings the running copy's window
  // forward and ends here; one that cannot says why.
  using Start = mivra::host::SingleInstance::Start;
  mivra::host::SingleInstance instance(mivra::host::SingleInstance::instanceKey());
  const QString mailAddress = mailAddressArgument(argc, argv);
  mivra::host::Activation activation = mivra::host::Activation::fromEnvironment();
  activation.mailAddress = mailAddress;
  switch (const Start start = instance.start(activation)) {
    case Start::Owner:
      break;
    case Start::HandedOver:
    case Start::ShownNotActivated:
      return 0;
    case Start::OwnerNotAnswering:
    case Start::ProfileUnusable:
      return mivra::host::explainFailedStart(start, instance.problem());
  }

  // The images that the package installs in the icon theme, built in: no
  // search through the theme's folders before the first window.
  QIcon icon;
  for (const char* size : {"32", "64", "128", "256"}) {
    icon.addFile(QStringLiteral(":/icons/mivra-%1.png").arg(QLatin1String(size)));
  }
  QApplication::setWindowIcon(icon);

  mivra::host::MainWindow window;
  const bool background = QCoreApplication::arguments().contains(QStringLiteral("--background"));
  window.viewController()->setStartedInBackground(background);
  if (!mailAddress.isEmpty()) window.viewController()->requestMailAddress(mailAddress);
  instance.listen([&window](const mivra::host::Activation& activation, std::function<void(bool)> answer) {
    window.bringForward(activation, std::move(answer));
    if (!activation.mailAddress.isEmpty()) window.viewController()->requestMailAddress(activation.mailAddress);
  });
  // In the background the window is laid out but not shown; the application
  // shows it when it has to (no saved account, no tray, a failed sign-in).
  if (!background) window.show();
  return app.exec();
}
