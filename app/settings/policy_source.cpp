// Where the policy is read from. Compiled twice (app/CMakeLists.txt): with
// MIVRA_TEST_POLICY_VARIABLE for the build tree's libApp and the tests, which
// point the variable at their own files, never at /etc; without it for the
// library that is installed, which holds neither the variable's name nor the
// code that reads it, and reads the administrator's file alone.

#include "app/settings/policy.h"

#ifdef MIVRA_TEST_POLICY_VARIABLE
#include <QFileInfo>
#endif

namespace mivra {

PolicySource policySource() {
#ifdef MIVRA_TEST_POLICY_VARIABLE
  const QString variable = qEnvironmentVariable("MIVRA_POLICY_FILE");
  if (!variable.isEmpty()) {
    // And then only a program of the build tree that it was built in.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString tree = QFileInfo(QStringLiteral(MIVRA_BUILD_TREE)).canonicalFilePath();
    if (!program.isEmpty() && !tree.isEmpty() && program.startsWith(tree + u'/')) return {variable, true};
  }
#endif
  return {QString::fromLatin1(kPolicyFile), false};
}

}  // namespace mivra
