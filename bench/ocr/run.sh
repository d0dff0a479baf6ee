#!/usr/bin/env bash
# The OCR worker against the command-line pipeline a user would script
# (pdftoppm -r 300 -gray, then tesseract -l spa page by page), one letter after another and
# spread over all cores with xargs -P; then the accuracy of the worker's texts after
# parsing, against the development letters' ground truth.
#
#   bench/ocr/run.sh BUILD [LETTERS]
#
# BUILD is a release build folder; LETTERS limits the run to the first that many letters,
# 8 unless given, 0 for all (the spread pipeline starts one multi-threaded tesseract per
# core and takes long). The development letters come from ORVELO_LETTERS, by default the
# shared fixtures folder beside the repository.
set -euo pipefail
build=$(realpath "$1")
limit=${2:-8}
here=$(cd "$(dirname "$0")" && pwd)
fixtures=${ORVELO_LETTERS:-$here/../../../shared/fixtures/oficios}
if [ ! -d "$fixtures" ]; then
  echo "skipped: no development letters in $fixtures (set ORVELO_LETTERS)"
  exit 0
fi
fixtures=$(realpath "$fixtures")
tool=$build/tools/ocr-accuracy/ocr-accuracy
worker=("$tool" --ocr-worker)
if [ -x "$build/app/orvelo" ]; then worker=("$build/app/orvelo" --ocr-worker); fi
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pdfs=()
for f in "$fixtures"/*.pdf; do pdfs+=("$f"); done
if [ "$limit" -gt 0 ]; then pdfs=("${pdfs[@]:0:$limit}"); fi
pages=0
for f in "${pdfs[@]}"; do
  n=$(pdfinfo "$f" | awk '/^Pages:/ {print $2}')
  pages=$((pages + (n < 8 ? n : 8)))
done
echo "${#pdfs[@]} letters, $pages pages, $cores cores"

now() { date +%s.%N; }
per_page() { awk -v a="$1" -v b="$2" -v p="$pages" 'BEGIN { printf "%.3f", (b - a) / p }'; }

# The pipeline for one letter: every page rendered to a gray image, then recognised.
cat > "$work/cli.sh" <<'SH'
#!/usr/bin/env bash
set -eu
pdf=$1 out=$2
tmp=$(mktemp -d)
pdftoppm -r 300 -gray -l 8 "$pdf" "$tmp/p"
for img in "$tmp"/p*.pgm; do tesseract "$img" - -l spa 2>/dev/null; done > "$out/$(basename "$pdf" .pdf).txt"
rm -rf "$tmp"
SH
chmod +x "$work/cli.sh"

mkdir -p "$work/worker" "$work/cli" "$work/cli-p"
for f in "${pdfs[@]}"; do echo "$f|$work/worker/$(basename "$f" .pdf).txt"; done > "$work/lista.txt"
t0=$(now)
OMP_THREAD_LIMIT=1 "${worker[@]}" "$work/lista.txt" > "$work/worker.out"
t1=$(now)
grep -c '^OK ' "$work/worker.out" > /dev/null || { echo "the worker read nothing"; exit 1; }
for f in "${pdfs[@]}"; do "$work/cli.sh" "$f" "$work/cli"; done
t2=$(now)
printf '%s\n' "${pdfs[@]}" | xargs -P "$cores" -I{} "$work/cli.sh" {} "$work/cli-p"
t3=$(now)

w=$(per_page "$t0" "$t1") s=$(per_page "$t1" "$t2") p=$(per_page "$t2" "$t3")
echo "seconds per page: worker $w, pipeline one by one $s, pipeline with xargs -P $cores $p"
awk -v w="$w" -v s="$s" -v p="$p" \
  'BEGIN { printf "worker speed-up: %.1fx over one by one (goal 2x), %.1fx over xargs -P (goal 1.2x)\n", s / w, p / w }'

# Accuracy over every development letter, whatever LETTERS said.
mkdir -p "$work/all"
for f in "$fixtures"/*.pdf; do echo "$f|$work/all/$(basename "$f" .pdf).txt"; done > "$work/todas.txt"
OMP_THREAD_LIMIT=1 "${worker[@]}" "$work/todas.txt" > /dev/null
echo "accuracy after parsing (misses, then totals for the clean texts and for the worker's):"
"$tool" score "$fixtures" "$work/all"
