#!/usr/bin/env bash
# Compares the Windows worker, under Wine, with the Linux worker on the same letters: the
# protocol lines of both, then each letter's text, byte for byte. Ends with 1 and the
# differences when anything differs, and keeps both sides' texts in <work>.
#   same_texts.sh <wine folder> <tar.exe> <Linux worker> <Windows worker.exe> <work> PDF...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wine=$1 tar=$2 linux=$3 windows=$4 work=$5
shift 5
[ -x "$linux" ] || {
  echo "no Linux worker at $linux" >&2
  exit 1
}
rm -rf "$work"
mkdir -p "$work/linux" "$work/windows"
: >"$work/linux.list"
: >"$work/windows.list"
for pdf in "$@"; do
  name=$(basename "$pdf" .pdf)
  echo "$pdf|$work/linux/$name.txt" >>"$work/linux.list"
  printf 'Z:%s|Z:%s\r\n' "$pdf" "$work/windows/$name.txt" >>"$work/windows.list"
done
# Two engines each, as on a two-core computer, whatever this machine has: the texts do not
# depend on how many engines read them, and the other cores stay with the other suites.
pin=(taskset -c 0,1)
"${pin[@]}" "$linux" --ocr-worker "$work/linux.list" >"$work/linux.out"
"${pin[@]}" "$here/wine.sh" "$wine" "$tar" "$windows" --ocr-worker "Z:$work/windows.list" \
  >"$work/windows.out"
if ! cmp "$work/linux.out" "$work/windows.out"; then
  diff "$work/linux.out" "$work/windows.out" >&2 || true
  exit 1
fi
status=0
for pdf in "$@"; do
  name=$(basename "$pdf" .pdf)
  if ! cmp "$work/linux/$name.txt" "$work/windows/$name.txt"; then
    diff "$work/linux/$name.txt" "$work/windows/$name.txt" >&2 || true
    status=1
  fi
done
exit "$status"
