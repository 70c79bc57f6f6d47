#include "host/webengine/engine_switches.h"

#include "toolkit/debug_print.h"
#include "toolkit/file_modes.h"

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>
#include <optional>
#include <utility>

namespace mivra::host {

namespace {

constexpr char kFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";

// A switch's name and value: "--name=value" is {"name", "value"}; "--name"
// has no value.
struct Switch {
  QString name;
  std::optional<QString> value;
};

std::optional<Switch> parsed(const QString& word) {
  if (!word.startsWith(u'-')) return std::nullopt;
  const QString bare = word.mid(word.startsWith(u"--") ? 2 : 1);
  const qsizetype equals = bare.indexOf(u'=');
  if (equals < 0) return Switch{bare, std::nullopt};
  return Switch{bare.left(equals), bare.mid(equals + 1)};
}

// The words joined as the engine splits its variable: on spaces, a word
// that holds one in double quotes.
QByteArray joined(const QStringList& words) {
  QStringList quoted;
  for (const QString& word : words) quoted << (word.contains(u' ') ? u'"' + word + u'"' : word);
  return quoted.join(u' ').toLocal8Bit();
}

}  // namespace

EngineSwitches narrowedSwitches(const QStringList& usersOwn, bool javaScriptJit) {
  // V8: no WebAssembly object in any page; without the JIT, only the
  // interpreter (which makes no code that is written and then run).
  QStringList v8 = {QStringLiteral("--no-expose-wasm")};
  if (!javaScriptJit) v8 << QStringLiteral("--jitless");
  // Switches of one value, and the one that Mivra gives each: sound and
  // video only after a click; WebRTC finds no address to connect from but a
  // proxy's (there is none without one), so that no page reaches a peer past
  // the proxy or learns the machine's own addresses. (The engine has no
  // switch that takes WebRTC out of the page.)
  const QList<std::pair<QString, QString>> fixed = {
      {QStringLiteral("autoplay-policy"), QStringLiteral("user-gesture-required")},
      {QStringLiteral("force-webrtc-ip-handling-policy"), QStringLiteral("disable_non_proxied_udp")},
  };

  EngineSwitches result;
  QStringList userV8;
  for (const QString& word : usersOwn) {
    const std::optional<Switch> given = parsed(word);
    if (given && given->name == u"js-flags") {
      // V8 takes its flags in order: Mivra's, given after, stand.
      if (given->value && !given->value->isEmpty()) userV8 << *given->value;
      continue;
    }
    const auto ours = std::find_if(fixed.begin(), fixed.end(),
                                   [&given](const auto& each) { return given && given->name == each.first; });
    if (ours != fixed.end()) {
      if (given->value != ours->second) result.refused << word;
      continue;
    }
    result.switches << word;
  }
  result.switches << QStringLiteral("--js-flags=") + (userV8 + v8).join(u' ');
  for (const auto& [name, value] : fixed) result.switches << QStringLiteral("--%1=%2").arg(name, value);
  return result;
}

QStringList usersOwnSwitches() {
  if (const std::optional<QByteArray> inherited = tk::inheritedValue(kFlagsVariable)) {
    return QProcess::splitCommand(QString::fromLocal8Bit(*inherited));
  }
  const QStringList arguments = QCoreApplication::arguments();
  const qsizetype from = arguments.indexOf(QStringLiteral("--webEngineArgs"));
  return from < 0 ? QStringList() : arguments.mid(from + 1);
}

void narrowEngine(bool javaScriptJit) {
  static bool done = false;
  if (std::exchange(done, true)) return;
  const EngineSwitches narrowed = narrowedSwitches(usersOwnSwitches(), javaScriptJit);
  if (!narrowed.refused.isEmpty()) {
    tk::debugPrint(QStringLiteral("网页引擎: 不采用 ") + narrowed.refused.join(u' ') +
                   QStringLiteral("（会打开 Mivra 关闭的功能）"));
  }
  if (!tk::setProcessOnlyValue(kFlagsVariable, joined(narrowed.switches))) {
    tk::debugPrint(QStringLiteral("网页引擎: 无法设置启动参数"));
  }
}

}  // namespace mivra::host
