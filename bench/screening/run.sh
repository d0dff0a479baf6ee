#!/usr/bin/env bash
# Screening an account's customers against its accumulated extract on two cores
# (taskset -c 0,1), as the program does: 1 000 000 and 2 000 000 customers × 10 000 extract
# rows, sizes the whole-file reader of earlier builds can still read, and 20 000 000 × 10 000
# with an address column (a 2.1 GB file), which only the streaming reader reads. Each size
# prints the program's line (time, peak memory, resident memory 3 s after, counts by level),
# then, on the same files, an earlier build's benchmark when its build folder is given (its
# own line; compare.py then sets the two matches files side by side) and the dictionary
# script an officer would write.
#   run.sh <build> [earlier build]
set -euo pipefail
here=$(dirname "$0")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for size in "1000000 10000 0" "2000000 10000 0" "20000000 10000 62"; do
  read -r customers rows address <<<"$size"
  folder="$dir/$customers"
  "$1/bench/screening/screening_bench" make "$customers" "$rows" "$folder" "$address"
  ls -l "$folder/cartera.csv"
  taskset -c 0,1 "$1/bench/screening/screening_bench" run "$folder"
  if [ $# -gt 1 ]; then
    taskset -c 0,1 "$2/bench/screening/screening_bench" "$customers" "$rows" "$folder" || true
    if [ -f "$folder/Cuenta/Coincidencias.csv" ]; then
      python3 "$here/compare.py" "$folder"/Cuenta/Coincidencias\ 2*.csv \
        "$folder/Cuenta/Coincidencias.csv"
    fi
  fi
  taskset -c 0,1 python3 "$here/baseline.py" "$folder"
  rm -rf "$folder"
done
