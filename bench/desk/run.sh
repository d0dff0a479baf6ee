#!/usr/bin/env bash
# The officer's desk over a generated history of 50 000 letters and 500 000 persons: first
# start (reading the files into the database), first page, searches, one run's letters and
# the database's size, beside a script reading the accumulated extract for the same; then the
# idle program's memory with that database open, beside the
# same program with no history at all.
set -euo pipefail
here=$(dirname "$0")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$1/bench/desk/desk_bench" generar 50000 10 "$dir"
"$1/bench/desk/desk_bench" medir 50000 10 "$dir"
python3 "$here/baseline.py" "$dir"
python3 "$here/idle_memory.py" "$1/app/orvelo" "$dir"
