#pragma once

// What an administrator sets once for every desktop: /etc/mivra/policies.json.
// The file is read once, here; the settings logic asks what it holds, and
// nothing in it is ever written into a person's own settings file.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace mivra {

struct Policy {
  // A choice of the tray's menu: a default the person may change, or, locked,
  // the value in force.
  struct Choice {
    std::optional<bool> value;
    bool locked = false;
  };
  enum class SavePassword { Keychain, Never };

  // The file that was used; empty when there was none, or it was ignored whole.
  QString file;
  // 手动设置's values; with serverLocked, the ones given here cannot be changed.
  std::optional<QString> protocol;
  std::optional<QString> host;
  std::optional<QString> port;
  bool serverLocked = false;
  std::optional<bool> developerTools;
  // The web engine's JavaScript JIT (off unless given true here).
  std::optional<bool> javaScriptJit;
  std::optional<SavePassword> savePassword;
  // As written: ~ and $HOME are expanded when it is used (expandFolder).
  std::optional<QString> downloadFolder;
  Choice runInBackground;
  Choice newMailNotices;
  Choice startAtLogin;
  // Hosts of another origin that a server's redirect may show in the window
  // (in ASCII, lower case); when given, every other one is refused.
  std::optional<QStringList> allowedSignOnHosts;
  // One line for each thing that could not be used: "策略文件: 忽略 …".
  QStringList ignored;

  // The choice kept in the settings file under `key` ("runInBackground",
  // "newMailNotices", "startAtLogin"); nothing for any other key.
  const Choice* choice(const QString& key) const;
  Choice* choice(const QString& key);
};

inline constexpr char kPolicyFile[] = "/etc/mivra/policies.json";

// The policy that `bytes` (a file's contents) hold; what cannot be used is in
// `ignored`, named after `file`'s keys.
Policy parsePolicy(const QByteArray& bytes, const QString& file);

// The policy in the file at `path`: nothing when it is missing; ignored whole
// (with its reason in `ignored`) when it cannot be read or when anyone but
// root can write it or its folder. `ownerMayBeUser` also admits the current
// user as the owner (the tests' files).
Policy readPolicyFile(const QString& path, bool ownerMayBeUser = false);

// Where the policy is read from, and whether that is the tests' file.
struct PolicySource {
  QString path;
  bool testFile = false;
};
// kPolicyFile; in the build tree's own Mivra and the tests (built so, see
// settings/policy_source.cpp), the file that the tests' variable names.
PolicySource policySource();

// The policy in force: read on the first call, which writes what it ignored
// to the debug console.
const Policy& policy();
// Puts `policy` in force instead (the tests' table).
void setPolicy(Policy policy);

// `folder` with a leading ~ and every $HOME or ${HOME} expanded; empty when
// it is not then an absolute path.
QString expandFolder(const QString& folder);

// What `Mivra --show-policy` prints: each value in force and where it comes from.
QString describePolicy(const Policy& policy, const PolicySource& source);

}  // namespace mivra
