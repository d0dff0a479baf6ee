#!/usr/bin/env bash
# Runs the Windows test suites of <build> under Wine, leaving out the cases
# tests/windows/excluded.txt names, and always ends the prefix's wineserver afterwards.
#   run.sh <build> [ctest options...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
wine=$build/wine
trap '"$here/wine.sh" "$wine" --stop' EXIT
# The prefix is made once before the suites start in parallel.
deps=$(sed -n 's/^ORVELO_WINDOWS_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")
"$here/wine.sh" "$wine" "$deps/bin/bsdtar.exe" --init

patterns=$(sed -n 's/^test  *\([^ ]*\).*$/\1/p' "$here/excluded.txt" | paste -sd '|' -)
exclude=()
[ -z "$patterns" ] || exclude=(--exclude-regex "$patterns")
cd "$build"
# Now and then a Wine process dies at start, before the test has run a line (no output,
# a few milliseconds): a case that fails is run once more, and only a second failure
# counts. A real fault fails both times.
ctest --output-on-failure --repeat until-pass:2 --output-junit "$build/ctest-junit.xml" \
  "${exclude[@]}" "$@"
"$here/../../scripts/check-skips.sh" "$build/ctest-junit.xml"
