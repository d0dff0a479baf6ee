#!/usr/bin/env bash
# Runs the Windows worker under Wine with the heap's own checks on, several engines at once,
# and fails on any complaint of the heap (a block freed twice, a pointer that is no block):
# such a free goes unnoticed on most runs and corrupts another engine's memory on a few.
#   heap_clean.sh <wine folder> <tar.exe> <Windows worker.exe> <work> PDF...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wine=$1 tar=$2 windows=$3 work=$4
shift 4
rm -rf "$work"
mkdir -p "$work/texts"
: >"$work/list"
for pdf in "$@"; do
  printf 'Z:%s|Z:%s/texts/%s.txt\r\n' "$pdf" "$work" "$(basename "$pdf" .pdf)" >>"$work/list"
done
# Four engines, whatever this machine has: every engine that ends is checked.
ORVELO_WINE_DEBUG=warn+heap taskset -c 0-3 "$here/wine.sh" "$wine" "$tar" "$windows" \
  --ocr-worker "Z:$work/list" >"$work/out" 2>"$work/err"
if ! grep -qx DONE "$work/out"; then
  echo "the worker did not finish:" >&2
  cat "$work/out" "$work/err" >&2
  exit 1
fi
if grep 'warn:heap' "$work/err" >&2; then
  exit 1
fi
