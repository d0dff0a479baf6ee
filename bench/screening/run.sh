#!/usr/bin/env bash
# Screening an account's customers against its accumulated extract, in one thread: a large
# entity (1 000 000 customers, 10 000 extract rows) and a small one (50 000 × 500). Each size
# prints the program's line (time of every step, peak memory, how the planted persons came
# out) and, beside it on the same files, the dictionary script an officer would write.
set -euo pipefail
here=$(dirname "$0")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for size in "1000000 10000" "50000 500"; do
  read -r customers rows <<<"$size"
  mkdir -p "$dir/$customers"
  "$1/bench/screening/screening_bench" "$customers" "$rows" "$dir/$customers"
  python3 "$here/baseline.py" "$dir/$customers"
done
