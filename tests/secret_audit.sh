#!/usr/bin/env bash
# The secret audit: the passwords and client tokens that the tests use never
# stand in the clear in what the test run printed (the log of every test,
# passing ones included). The end-to-end test audits its own profile and the
# tokens its server issued in the same way.
#
#   tests/secret_audit.sh <ctest output log>
set -u
log=$1
secrets=("T0k3n" "s3cret" "from-keychain" "old-secret" "new-secret" "p w*密" "e2e-Pa55 word" "s3ssion-Pa55" "net-Pa55" "proxy-Pa55" "proxy-N3w" "b0unds-Pa55" "mivra-web")
found=0
for secret in "${secrets[@]}"; do
  if grep -nF -- "$secret" "$log" | grep -v -F -- "Test command:" | head -5 | grep .; then
    echo "secret audit: '$secret' stands in the clear in the test output (lines above)"
    found=1
  fi
done
[ "$found" = 0 ] && echo "secret audit: none of ${#secrets[@]} test secrets in $(wc -l <"$log") lines of test output"
exit $found
