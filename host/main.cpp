#include "host/accessibility.h"
#include "host/main_window.h"
#include "host/process.h"
#include "host/single_instance.h"
#include "toolkit/view_controller.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include <cstdio>

namespace {

// "--version" and "--help" answer on standard output, without a window;
// "--background" starts without one; every other argument is ignored (a
// launcher may pass some).
bool answeredOnTheCommandLine(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
  // The help text below is written out whole, in Chinese.
  const QCommandLineOption version(QStringLiteral("version"));
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  parser.addOption(version);
  parser.addOption(help);
  parser.parse(arguments);
  if (parser.isSet(version)) {
    std::printf("Mivra %s\n", MIVRA_VERSION);
    return true;
  }
  if (parser.isSet(help)) {
    std::printf(
        "用法: Mivra [--background] [--version] [--help]\n"
        "\n"
        "Mivra 是网页邮件服务器的桌面客户端：登录后在窗口中打开服务器的邮箱页面，\n"
        "并通过保存对话框保存附件。服务器设置在登录界面的“手动设置”中填写。\n"
        "\n"
        "  --background  不显示窗口启动：有保存的账号和密码时自动登录，在系统托盘中运行\n"
        "                （登录系统时启动用它）；否则照常显示登录界面\n"
        "  --version     显示版本并退出\n"
        "  -h, --help    显示这段说明并退出\n");
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (answeredOnTheCommandLine(argc, argv)) return 0;
  mivra::host::prepareProcess();
  QApplication app(argc, argv);
  QApplication::setApplicationVersion(QStringLiteral(MIVRA_VERSION));
  mivra::host::prepareApplication();
  mivra::host::installAccessibilityFixes();

  // One copy a profile: a later start brings the running copy's window
  // forward and ends here; one that cannot says why.
  using Start = mivra::host::SingleInstance::Start;
  mivra::host::SingleInstance instance(mivra::host::SingleInstance::instanceKey());
  switch (const Start start = instance.start()) {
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
  instance.listen([&window](const mivra::host::Activation& activation, std::function<void(bool)> answer) {
    window.bringForward(activation, std::move(answer));
  });
  // In the background the window is laid out but not shown; the application
  // shows it when it has to (no saved account, no tray, a failed sign-in).
  if (!background) window.show();
  return app.exec();
}
