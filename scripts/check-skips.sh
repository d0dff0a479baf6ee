#!/usr/bin/env bash
# Fails when a CTest run skipped a case that tests/skips.txt does not allow.
#   check-skips.sh <ctest --output-junit file>
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
junit=${1:?uso: scripts/check-skips.sh <archivo junit de ctest>}
allowed=$(sed -e '/^#/d' -e '/^[[:space:]]*$/d' -e 's/[[:space:]].*$//' "$here/tests/skips.txt")
# CTest writes a skipped case as a testcase whose next line is its <skipped/> element.
skipped=$({ grep -B1 '<skipped' "$junit" || true; } | sed -n 's/^.*<testcase name="\([^"]*\)".*$/\1/p')
bad=0
for name in $skipped; do
  if ! grep -qxF "$name" <<<"$allowed"; then
    echo "check-skips: $name skipped, and tests/skips.txt does not allow it (is a tool missing from scripts/install-deps.sh --test?)" >&2
    bad=1
  fi
done
exit $bad
