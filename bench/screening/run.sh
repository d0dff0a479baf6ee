#!/usr/bin/env bash
# Screening an account's customers against its accumulated extract, on one core: a large
# entity (1 000 000 customers, 10 000 extract rows) and a small one (50 000 × 500). Each line
# gives the time of every step, the peak memory and how the planted persons came out.
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for size in "1000000 10000" "50000 500"; do
  set -- "$1" $size
  mkdir -p "$dir/$2"
  taskset -c 0 "$1/bench/screening/screening_bench" "$2" "$3" "$dir/$2"
done
