/*
 * Turns a JSON file set up by an administrator into a Policy and holds the one in force for the
 * process. The first policy() call asks policySource() for a path; readPolicyFile() then checks
 * who can write that file and its folder before parsePolicy() sees the bytes. A Reader checks
 * values and records each refusal in the same Policy's ignored list, so one bad key does not cost
 * the others. A mutex guards the shared policy, which setPolicy() can fill or replace.
 * describePolicy() prints the effective values from a Policy handed to it.
 */
#include "app/settings/policy.h"

#include "toolkit/debug_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace mivra {

namespace {

// Members in the file's order: what is ignored is named in that order.
using Json = nlohmann::ordered_json;

QString text(const std::string& value) { return QString::fromStdString(value); }

// Collects what a policy file holds that cannot be used.
class Reader {
 public:
  // Holds a reference, so the Policy must outlive the Reader; values and complaints land in the
  // same object.
  explicit Reader(Policy& policy) : policy_(policy) {}

  void ignore(const QString& what, const QString& why) {
    policy_.ignored << QStringLiteral("策略文件: 忽略 %1（%2）").arg(what, why);
  }

  // Strict about type: 1 or "true" is refused, with a line in ignored. The empty result means "not
  // given", so callers that store it fall back to the built-in default.
  std::optional<bool> flag(const Json& value, const QString& key) {
    if (value.is_boolean()) return value.get<bool>();
    ignore(key, QStringLiteral("应为 true 或 false"));
    return std::nullopt;
  }

  // true, false, or {"value": true, "locked": true}.
  void choice(const Json& value, const QString& key, Policy::Choice& choice) {
    if (value.is_boolean()) {
      choice.value = value.get<bool>();
      return;
    }
    if (!value.is_object()) {
      ignore(key, QStringLiteral("应为 true、false 或 {\"value\": …, \"locked\": …}"));
      return;
    }
    // Gathered in locals first, so "value" and "locked" may come in either order and a choice
    // without a usable value stays untouched.
    std::optional<bool> set;
    bool locked = false;
    for (const auto& [name, member] : value.items()) {
      const QString path = key + u'.' + text(name);
      if (name == "value") {
        set = flag(member, path);
      } else if (name == "locked") {
        // An unusable "locked" counts as false: the value then remains a default that the person
        // may change.
        locked = flag(member, path).value_or(false);
      } else {
        ignore(path, QStringLiteral("未知的键"));
      }
    }
    if (!set) {
      // A "value" of the wrong type was already reported by flag(); only its absence still needs a
      // line. {"locked": true} alone ends here and locks nothing.
      if (!value.contains("value")) ignore(key, QStringLiteral("缺少 value"));
      return;
    }
    choice.value = set;
    choice.locked = locked;
  }

  void server(const Json& value) {
    if (!value.is_object()) return ignore(QStringLiteral("server"), QStringLiteral("应为对象"));
    for (const auto& [name, member] : value.items()) {
      const QString path = QStringLiteral("server.") + text(name);
      if (name == "protocol") {
        const QString protocol = member.is_string() ? text(member.get<std::string>()).toLower() : QString();
        if (protocol == u"http" || protocol == u"https") {
          policy_.protocol = protocol;
        } else {
          ignore(path, QStringLiteral("应为 \"http\" 或 \"https\""));
        }
      } else if (name == "host") {
        if (member.is_string()) {
          // An empty host is kept as a given value, unlike a missing one: with the lock it holds
          // the host empty, so that it follows from the account.
          policy_.host = text(member.get<std::string>()).trimmed();
        } else {
          ignore(path, QStringLiteral("应为文本"));
        }
      } else if (name == "port") {
        // A number, or its digits as text, as 手动设置 keeps it.
        std::optional<long long> port;
        if (member.is_number_integer()) port = member.get<long long>();
        if (member.is_string()) {
          const QString digits = text(member.get<std::string>()).trimmed();
          bool ok = false;
          const long long parsed = digits.toLongLong(&ok);
          // toLongLong() also accepts a sign, so the first character must be a digit: "+889" is
          // refused, while " 0889 " is trimmed, parsed as 889 and stored as "889".
          if (ok && !digits.isEmpty() && digits.front().isDigit()) port = parsed;
        }
        if (port && *port >= 1 && *port <= 65535) {
          policy_.port = QString::number(*port);
        } else {
          ignore(path, QStringLiteral("应为 1 到 65535 的端口号"));
        }
      } else if (name == "locked") {
        // Applies to the server values this policy gives, wherever it stands in the object; a
        // value the policy leaves out stays the person's to set.
        policy_.serverLocked = flag(member, path).value_or(false);
      } else {
        ignore(path, QStringLiteral("未知的键"));
      }
    }
  }

  void signOnHosts(const Json& value) {
    if (!value.is_array()) return ignore(QStringLiteral("allowedSignOnHosts"), QStringLiteral("应为主机名的列表"));
    QStringList hosts;
    for (size_t i = 0; i < value.size(); ++i) {
      const Json& entry = value[i];
      QUrl url;
      // An entry that is not text leaves the URL empty, and the host check below refuses it.
      if (entry.is_string()) url.setHost(text(entry.get<std::string>()).trimmed(), QUrl::StrictMode);
      // The same conversion as in signOnHostAllowed(), which compares exact strings:
      // "Bücher.example" becomes "xn--bcher-kva.example" on both sides. Change the two together.
      const QString host = url.host(QUrl::EncodeUnicode).toLower();
      if (!url.isValid() || host.isEmpty()) {
        ignore(QStringLiteral("allowedSignOnHosts[%1]").arg(i), QStringLiteral("应为主机名"));
        continue;
      }
      hosts << host;
    }
    // Set even when no entry was usable. An empty list refuses every other host, whereas a list
    // that was not given allows them all.
    policy_.allowedSignOnHosts = hosts;
  }

 private:
  Policy& policy_;
};

// Policy::choice() picks its field by position here, and describePolicy() dereferences the result
// for each key, so a new key needs its branch there too.
const char* const kChoiceKeys[] = {"runInBackground", "newMailNotices", "startAtLogin"};

std::mutex& policyLock() {
  static std::mutex lock;
  return lock;
}

// Touch this only while holding policyLock(). Empty means that the file has not been read yet.
std::optional<Policy>& inForce() {
  static std::optional<Policy> policy;
  return policy;
}

}  // namespace

Policy::Choice* Policy::choice(const QString& key) {
  if (key == QLatin1String(kChoiceKeys[0])) return &runInBackground;
  if (key == QLatin1String(kChoiceKeys[1])) return &newMailNotices;
  if (key == QLatin1String(kChoiceKeys[2])) return &startAtLogin;
  return nullptr;
}

// The cast only reuses the lookup above; nothing is written, and the pointer handed back is const
// again.
const Policy::Choice* Policy::choice(const QString& key) const { return const_cast<Policy*>(this)->choice(key); }

Policy parsePolicy(const QByteArray& bytes, const QString& file) {
  Policy policy;
  Reader reader(policy);
  if (bytes.trimmed().isEmpty()) {
    reader.ignore(file, QStringLiteral("文件是空的"));
    return policy;
  }
  // The last argument turns exceptions off: malformed text gives a discarded value, tested next.
  const Json root = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (root.is_discarded()) {
    reader.ignore(file, QStringLiteral("不是 JSON"));
    return policy;
  }
  if (!root.is_object()) {
    reader.ignore(file, QStringLiteral("不是 JSON 对象"));
    return policy;
  }
  // Set only once the root is known to be an object, because an empty file name tells
  // describePolicy() that the whole file went unused.
  policy.file = file;
  for (const auto& [name, value] : root.items()) {
    const QString key = text(name);
    if (name == "server") {
      reader.server(value);
    } else if (name == "developerTools") {
      policy.developerTools = reader.flag(value, key);
    } else if (name == "javaScriptJit") {
      policy.javaScriptJit = reader.flag(value, key);
    } else if (name == "savePassword") {
      const std::string kept = value.is_string() ? value.get<std::string>() : std::string();
      if (kept == "keychain") {
        policy.savePassword = Policy::SavePassword::Keychain;
      } else if (kept == "never") {
        policy.savePassword = Policy::SavePassword::Never;
      } else {
        reader.ignore(key, QStringLiteral("应为 \"keychain\" 或 \"never\""));
      }
    } else if (name == "downloadFolder") {
      const QString folder = value.is_string() ? text(value.get<std::string>()) : QString();
      // Only the form is checked here, with the current home folder; policyDownloadFolder() tests
      // whether the folder exists. The unexpanded text is stored.
      if (!expandFolder(folder).isEmpty()) {
        policy.downloadFolder = folder;
      } else {
        reader.ignore(key, QStringLiteral("应为文件夹的完整路径，可以用 ~ 或 $HOME 开头"));
      }
    } else if (Policy::Choice* choice = policy.choice(key)) {
      reader.choice(value, key, *choice);
    } else if (name == "allowedSignOnHosts") {
      reader.signOnHosts(value);
    } else {
      reader.ignore(key, QStringLiteral("未知的键"));
    }
  }
  return policy;
}

// Each failure returns `refused`, which carries a reason at most and no settings. Checks run on
// the open descriptor, so the file examined is the one that is read.
Policy readPolicyFile(const QString& path, bool ownerMayBeUser) {
  Policy refused;
  Reader reader(refused);
  const QByteArray name = QFile::encodeName(path);
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO; the regular-file
  // check then turns it away.
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT)
      reader.ignore(path, QStringLiteral("无法读取: ") + QString::fromLocal8Bit(std::strerror(errno)));
    return refused;
  }
  // Closes the descriptor, so return straight after it. Callers build the errno text as its
  // argument, before close() can change errno.
  const auto fail = [&](const QString& why) {
    ::close(fd);
    reader.ignore(path, why);
    return refused;
  };
  // Whoever can write the file, or replace it in its folder, sets the policy:
  // that has to be root (or, for the tests' files, the user running them).
  const auto trusted = [ownerMayBeUser](const struct stat& status) {
    const bool owner = status.st_uid == 0 || (ownerMayBeUser && status.st_uid == ::geteuid());
    // Neither group nor others may write: mode 0644 passes, 0664 does not.
    return owner && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  };
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return fail(QStringLiteral("不是普通文件"));
  if (!trusted(status)) return fail(QStringLiteral("除 root 以外的用户可以修改它"));
  struct stat folder {};
  // Links are resolved first, so the folder examined is the one that holds the real file.
  const QString folderPath = QFileInfo(QFileInfo(path).canonicalFilePath()).absolutePath();
  if (::stat(QFile::encodeName(folderPath).constData(), &folder) != 0 || !trusted(folder)) {
    return fail(QStringLiteral("除 root 以外的用户可以修改它所在的文件夹"));
  }
  QByteArray bytes;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal interrupted the read before it delivered anything: try again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(QStringLiteral("无法读取: ") + QString::fromLocal8Bit(std::strerror(errno)));
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  ::close(fd);
  return parsePolicy(bytes, path);
}

const Policy& policy() {
  // Held through the first read, so concurrent first callers load the file once. The mutex is not
  // recursive: nothing called below may call policy() or setPolicy().
  const std::lock_guard hold(policyLock());
  std::optional<Policy>& policy = inForce();
  if (!policy) {
    const PolicySource source = policySource();
    policy = readPolicyFile(source.path, source.testFile);
    if (!policy->file.isEmpty()) tk::debugPrint(QStringLiteral("策略文件: ") + policy->file);
    for (const QString& line : policy->ignored) tk::debugPrint(line);
  }
  return *policy;
}

// Called before the first policy(), this keeps the file from being read at all.
void setPolicy(Policy replacement) {
  const std::lock_guard hold(policyLock());
  inForce() = std::move(replacement);
}

QString expandFolder(const QString& folder) {
  const QString home = QDir::homePath();
  QString expanded = folder.trimmed();
  // Only the person's own ~ is expanded: "~/Mail" becomes the home path plus "/Mail", while
  // "~other/Mail" stays relative and gives an empty result.
  if (expanded == u"~" || expanded.startsWith(QLatin1String("~/"))) expanded = home + expanded.mid(1);
  // The word boundary leaves longer names such as $HOMEPAGE alone.
  static const QRegularExpression variable(QStringLiteral("\\$(HOME\\b|\\{HOME\\})"));
  expanded.replace(variable, home);
  if (!QDir::isAbsolutePath(expanded)) return {};
  return QDir::cleanPath(expanded);
}

QString describePolicy(const Policy& policy, const PolicySource& source) {
  QStringList lines;
  if (policy.file.isEmpty()) {
    lines << QStringLiteral("策略文件: %1（没有使用：以下都是 Mivra 的默认值）").arg(source.path);
  } else {
    lines << QStringLiteral("策略文件: %1").arg(policy.file);
  }
  const QString fixed = QStringLiteral("策略文件，已锁定");
  const QString preset = QStringLiteral("策略文件的默认值，用户自己的选择优先");
  const QString builtIn = QStringLiteral("Mivra 的默认值");
  const QString given = QStringLiteral("策略文件");
  const auto line = [&lines](const char* key, const QString& value, const QString& from) {
    // All three texts go into one arg() call, so a %1 inside a value is not taken for a
    // placeholder.
    lines << QStringLiteral("%1: %2（%3）").arg(QLatin1String(key), value, from);
  };
  const auto serverValue = [&](const char* key, const std::optional<QString>& value, const QString& fallback) {
    if (value) {
      line(key, value->isEmpty() ? QStringLiteral("（空：由账号决定）") : *value, policy.serverLocked ? fixed : preset);
    } else {
      line(key, fallback, builtIn);
    }
  };
  const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
  // The fallbacks here and below repeat those in MailLogic::serverValue(), developerToolsAllowed()
  // and javaScriptJitAllowed(); change them together, or the printout no longer matches what is in
  // force.
  serverValue("server.protocol", policy.protocol, QStringLiteral("http"));
  serverValue("server.host", policy.host, QStringLiteral("（空：由账号决定）"));
  serverValue("server.port", policy.port, QStringLiteral("889"));
  line("developerTools", flag(policy.developerTools.value_or(true)), policy.developerTools ? given : builtIn);
  line("javaScriptJit", flag(policy.javaScriptJit.value_or(false)), policy.javaScriptJit ? given : builtIn);
  const bool never = policy.savePassword == Policy::SavePassword::Never;
  line("savePassword", never ? QStringLiteral("never") : QStringLiteral("keychain"),
       policy.savePassword ? given : builtIn);
  if (policy.downloadFolder) {
    line("downloadFolder", expandFolder(*policy.downloadFolder), given);
  } else {
    line("downloadFolder", QStringLiteral("系统的下载文件夹"), builtIn);
  }
  for (const char* key : kChoiceKeys) {
    const Policy::Choice& choice = *policy.choice(QLatin1String(key));
    // Without a policy value, startAtLogin is shown as false and the other choices as true.
    // readChoice() takes its fallback from the caller, so these have to agree with what callers
    // pass.
    const bool fallback = std::strcmp(key, "startAtLogin") != 0;
    line(key, flag(choice.value.value_or(fallback)), !choice.value ? builtIn : choice.locked ? fixed : preset);
  }
  if (policy.allowedSignOnHosts) {
    const QString hosts = policy.allowedSignOnHosts->isEmpty() ? QStringLiteral("（没有：不显示其他主机的登录页面）")
                                                               : policy.allowedSignOnHosts->join(QStringLiteral(", "));
    line("allowedSignOnHosts", hosts, given);
  } else {
    line("allowedSignOnHosts", QStringLiteral("不限"), builtIn);
  }
  // Printed even when the file was ignored whole, since the reason stands here.
  lines << policy.ignored;
  return lines.join(u'\n') + u'\n';
}

}  // namespace mivra
