#!/usr/bin/env bash
# Reads letters' PDFs with a build's OCR worker, as the program would, and scores the texts
# (and the letters' clean texts) against their ground truth.
#
#   tools/ocr-accuracy/run.sh BUILD [LETTERS] [--details]
#
# BUILD is a build folder holding app/orvelo and tools/ocr-accuracy/ocr-accuracy; LETTERS
# holds <id>.pdf, <id>.json (truth), <id>.txt (clean text) and maybe <id>.noisy.txt, by
# default ORVELO_LETTERS or the shared development letters beside the repository. The OCR
# texts stay in a temporary folder whose name is printed, for a look at what the OCR gave;
# --details lists every miss.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "uso: $0 BUILD [CARTAS] [--details]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
details=()
letters=${ORVELO_LETTERS:-$here/../../../shared/fixtures/oficios}
for a in "$@"; do
  if [ "$a" = --details ]; then details=(--details); else letters=$a; fi
done
if [ ! -d "$letters" ]; then
  echo "no hay cartas en $letters (indique CARTAS o ORVELO_LETTERS)" >&2
  exit 1
fi
letters=$(cd "$letters" && pwd)
out=$(mktemp -d /tmp/ocr-accuracy.XXXXXX)
list=$out/lista.txt
: > "$list"
for pdf in "$letters"/*.pdf; do
  [ -e "$pdf" ] && echo "$pdf|$out/$(basename "$pdf" .pdf).txt" >> "$list"
done
if [ ! -s "$list" ]; then
  echo "no hay PDF en $letters" >&2
  exit 1
fi
start=$(date +%s%N)
"$build/app/orvelo" --ocr-worker "$list" 2> /dev/null | grep -v '^OK ' || true
end=$(date +%s%N)
echo "OCR de $(wc -l < "$list") PDF en $(((end - start) / 1000000)) ms; textos en $out"
"$build/tools/ocr-accuracy/ocr-accuracy" score "${details[@]}" "$letters" "$out"
"$build/tools/ocr-accuracy/ocr-accuracy" replay "$letters"
