#!/bin/sh
# Regenerates the entity table into a temporary file and compares it with the committed one,
# so that a hand edit of the generated file, or of the generator alone, fails the tests.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
/usr/bin/python3 "$root/tools/gen-entities/gen_entities.py" "$out/table.cpp"
clang-format --style=file:"$root/.clang-format" "$out/table.cpp" >"$out/formatted.cpp"
diff -u "$root/portal/html_entities_table.cpp" "$out/formatted.cpp"
