#!/usr/bin/env bash
# Reads letters' PDFs with a build's OCR worker, as the program would, and scores the texts
# (and the letters' clean texts) against their ground truth.
#
#   tools/ocr-accuracy/run.sh BUILD [LETTERS...] [--details] [--fresh]
#
# BUILD is a build folder holding app/orvelo and tools/ocr-accuracy/ocr-accuracy; each
# LETTERS folder holds <id>.pdf, <id>.json (truth), <id>.txt (clean text) and maybe
# <id>.noisy.txt. By default: ORVELO_LETTERS, else both sets of development letters beside
# the repository (a rule that helps one set and hurts the other reads the set, not the
# letters). --details lists every miss.
#
# The OCR texts are kept in BUILD/ocr-accuracy/<stamp>/<set>, where the stamp sums the
# worker's recognition and line clean-up sources: while those stay the same, a later run
# scores the kept texts, with their keys repaired again by the build's key repair (the
# texts keep every key as read), so that parser and key repair changes are measured in
# seconds. --fresh reads the PDFs again. The worker reads with ORVELO_OCR_CPUS (a taskset
# list, default 0-3) so that a shared machine keeps its other cores.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "uso: $0 BUILD [CARTAS...] [--details] [--fresh]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
shift
details=()
fresh=0
sets=()
for a in "$@"; do
  case $a in
    --details) details=(--details) ;;
    --fresh) fresh=1 ;;
    *) sets+=("$a") ;;
  esac
done
if [ ${#sets[@]} -eq 0 ]; then
  if [ -n "${ORVELO_LETTERS:-}" ]; then
    sets=("$ORVELO_LETTERS")
  else
    sets=("$repo/../../shared/fixtures/oficios" "$repo/../../shared/fixtures/oficios-2")
    [ -d "${sets[0]}" ] || sets=("$repo/../shared/fixtures/oficios" "$repo/../shared/fixtures/oficios-2")
  fi
fi
stamp=$(cd "$repo" && cat reader/*.cpp reader/*.hpp | sha256sum | cut -c1-16)
pin=(taskset -c "${ORVELO_OCR_CPUS:-0-3}")
command -v taskset > /dev/null || pin=()
for letters in "${sets[@]}"; do
  if [ ! -d "$letters" ]; then
    echo "no hay cartas en $letters (indique CARTAS o ORVELO_LETTERS)" >&2
    exit 1
  fi
  letters=$(cd "$letters" && pwd)
  out=$build/ocr-accuracy/$stamp/$(basename "$letters")
  mkdir -p "$out"
  list=$out/lista.txt
  : > "$list"
  for pdf in "$letters"/*.pdf; do
    [ -e "$pdf" ] || continue
    txt=$out/$(basename "$pdf" .pdf).txt
    if [ "$fresh" = 1 ] || [ ! -s "$txt" ] || [ "$pdf" -nt "$txt" ]; then echo "$pdf|$txt" >> "$list"; fi
  done
  echo "== $(basename "$letters")"
  if [ -s "$list" ]; then
    start=$(date +%s%N)
    "${pin[@]}" "$build/app/orvelo" --ocr-worker "$list" 2> /dev/null | grep -v '^OK ' || true
    end=$(date +%s%N)
    echo "OCR de $(wc -l < "$list") PDF en $(((end - start) / 1000000)) ms; textos en $out"
  else
    echo "textos del OCR guardados en $out"
  fi
  "$build/tools/ocr-accuracy/ocr-accuracy" score "${details[@]}" --kept "$letters" "$out"
  "$build/tools/ocr-accuracy/ocr-accuracy" replay "$letters"
done
