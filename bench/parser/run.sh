#!/usr/bin/env bash
# Oficio parser: letters parsed per second on one core over the development letters, and
# the accuracy of its records against their ground truth (clean and OCR-damaged texts) on
# both development sets: a rule that helps one set and hurts the other reads the set, not
# the letters.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
letters=$here/../../tests/data/parser/oficios
second=$here/../../tests/data/parser/oficios-2
tool=$build/tools/oficio-parse/oficio-parse
pin=(taskset -c 0)
command -v taskset > /dev/null || pin=()
echo "speed, clean texts:"
"${pin[@]}" "$tool" --repeat 200 "$letters"/oficio_??.txt
echo "speed, two-page letters only:"
two=()
for f in "$letters"/oficio_??.txt; do
  if [ "$(grep -c '=====PAGE=====' "$f")" -ge 2 ]; then two+=("$f"); fi
done
"${pin[@]}" "$tool" --repeat 200 "${two[@]}"
echo "speed, noisy texts:"
"${pin[@]}" "$tool" --repeat 200 "$letters"/oficio_??.noisy.txt
for set in "$letters" "$second"; do
  echo "accuracy, $(basename "$set"):"
  "$build/tools/ocr-accuracy/ocr-accuracy" score "$set"
done
