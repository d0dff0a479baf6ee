#!/usr/bin/env bash
# The OCR worker against the command-line pipeline a user would script from the tools' own
# documentation: each letter's pages rendered with `pdftoppm -r 300 -gray`, each page read by
# `tesseract -l spa --psm 4` (and again with --psm 6), one letter per job spread with
# `xargs -P` over the usable cores, every tesseract with OMP_THREAD_LIMIT=1 so that the jobs
# do not fight over the cores. All three run in turn, on 2 cores and on all usable cores
# (taskset), RUNS times each; the medians are printed per page with the speed-up, with the
# processor time each spent per page, then the accuracy of each one's texts after parsing,
# against the development letters' ground truth.
#
#   bench/ocr/run.sh BUILD [RUNS] [EARLIER_BUILD]
#
# BUILD is a release build folder; RUNS is 3 unless given. EARLIER_BUILD, another release
# build (the main branch, say), is run in the same turns and shown beside BUILD, so that a
# change is measured side by side under the same load. The development letters come from
# ORVELO_LETTERS, by default the shared fixtures folder beside the repository.
set -euo pipefail
build=$(realpath "$1")
runs=${2:-3}
earlier=${3:+$(realpath "$3")}
here=$(cd "$(dirname "$0")" && pwd)
fixtures=${ORVELO_LETTERS:-$here/../../../shared/fixtures/oficios}
if [ ! -d "$fixtures" ]; then
  echo "skipped: no development letters in $fixtures (set ORVELO_LETTERS)"
  exit 0
fi
fixtures=$(realpath "$fixtures")
tool=$build/tools/ocr-accuracy/ocr-accuracy
names=(orvelo)
if [ -n "$earlier" ]; then names+=(earlier); fi
names+=(psm4 psm6)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pdfs=("$fixtures"/*.pdf)
pages=0
for f in "${pdfs[@]}"; do
  n=$(pdfinfo "$f" | awk '/^Pages:/ {print $2}')
  pages=$((pages + (n < 8 ? n : 8)))
done
# The processors this shell may use, as a taskset list, and the first two of them.
all=$(taskset -cp $$ | sed 's/.*: //')
mapfile -t cpus < <(echo "$all" | tr ',' '\n' |
  awk -F- '{ if (NF == 2) for (i = $1; i <= $2; i++) print i; else print $1 }')
two="${cpus[0]},${cpus[1]:-${cpus[0]}}"
echo "${#pdfs[@]} letters, $pages pages; ${#cpus[@]} usable cores ($all)"
echo "the machine is shared: other work running beside these runs slows them all alike"

# The pipeline for one letter, its text put in the parser's form (CR LF lines, no empty
# ones, a page mark after every page) so that its accuracy can be scored like ours.
cat > "$work/cli.sh" <<'SH'
#!/usr/bin/env bash
set -eu
psm=$1 pdf=$2 out=$3
tmp=$(mktemp -d)
pdftoppm -r 300 -gray -l 8 "$pdf" "$tmp/p"
for img in "$tmp"/p*.pgm; do
  tesseract "$img" - -l spa --psm "$psm" 2>/dev/null | awk 'NF { printf "%s\r\n", $0 }'
  printf '=====PAGE=====\r\n'
done > "$out/$(basename "$pdf" .pdf).txt"
rm -rf "$tmp"
SH
chmod +x "$work/cli.sh"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# How many processors a taskset list names.
count() { echo "$1" | tr ',' '\n' | awk -F- '{ c += (NF == 2) ? $2 - $1 + 1 : 1 } END { print c }'; }

# one NAME CPUS OUT: NAME reads every letter on those processors, its texts in OUT.
one() {
  local name=$1 on=$2 out=$3
  case $name in
    orvelo | earlier)
      local exe=$build/app/orvelo
      if [ "$name" = earlier ]; then exe=$earlier/app/orvelo; fi
      for f in "${pdfs[@]}"; do echo "$f|$out/$(basename "$f" .pdf).txt"; done > "$work/list.txt"
      taskset -c "$on" "$exe" --ocr-worker "$work/list.txt" > "$work/worker.out"
      grep -q '^OK ' "$work/worker.out" ;;
    psm4 | psm6)
      printf '%s\n' "${pdfs[@]}" |
        OMP_THREAD_LIMIT=1 taskset -c "$on" xargs -P "$(count "$on")" -I{} "$work/cli.sh" \
          "${name#psm}" {} "$out" ;;
  esac
}

# run NAME CPUS: one timed run of NAME on those processors, its texts in $work/NAME; adds
# the seconds per page to $work/NAME.t and the processor seconds (user and system, of every
# process it started) per page to $work/NAME.cpu.
run() {
  local name=$1 on=$2 out=$work/$1 spent TIMEFORMAT='%R %U %S'
  rm -rf "$out"
  mkdir -p "$out"
  spent=$({ time one "$name" "$on" "$out" 2> /dev/null; } 2>&1) || {
    echo "$name read nothing" >&2
    exit 1
  }
  echo "$spent" | awk -v p="$pages" '{ printf "%.4f\n", $1 / p }' >> "$work/$name.t"
  echo "$spent" | awk -v p="$pages" '{ printf "%.4f\n", ($2 + $3) / p }' >> "$work/$name.cpu"
}

for on in "$two" "$all"; do
  n=$(count "$on")
  for name in "${names[@]}"; do : > "$work/$name.t" && : > "$work/$name.cpu"; done
  for ((r = 0; r < runs; r++)); do
    for name in "${names[@]}"; do run "$name" "$on"; done
  done
  o=$(median < "$work/orvelo.t") p4=$(median < "$work/psm4.t") p6=$(median < "$work/psm6.t")
  line="$n cores, seconds per page (median of $runs): orvelo $o"
  if [ -n "$earlier" ]; then line+=", earlier build $(median < "$work/earlier.t")"; fi
  echo "$line, pipeline --psm 4 $p4, pipeline --psm 6 $p6"
  echo "  every run: $(for name in "${names[@]}"; do echo -n "$name $(paste -sd' ' "$work/$name.t"); "; done)"
  echo "  processor seconds per page (median): $(for name in "${names[@]}"; do echo -n "$name $(median < "$work/$name.cpu"); "; done)"
  awk -v o="$o" -v a="$p4" -v b="$p6" \
    'BEGIN { printf "  orvelo speed-up: %.2fx over --psm 4, %.2fx over --psm 6 (goal 1.3x)\n", a / o, b / o }'
  if [ -n "$earlier" ]; then
    awk -v o="$o" -v e="$(median < "$work/earlier.t")" -v a="$p4" \
      'BEGIN { printf "  earlier build: %.2fx over --psm 4; orvelo %.2fx over the earlier build\n", a / e, e / o }'
  fi
done

# Accuracy of the texts of the last runs (all cores), each parsed by our parser.
for name in "${names[@]}"; do
  echo "accuracy after parsing, $name:"
  "$tool" score "$fixtures" "$work/$name" |
    awk '/^texto del OCR:/ { on = 1; next } on && /^  / { print; next } on { exit }'
done
