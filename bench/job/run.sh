#!/usr/bin/env bash
# The download run: wall time against the pauses of 200 documents over 20 notices (goal:
# at most 1.05), then peak memory for growing runs (goal: flat in the number of documents).
set -euo pipefail
bin="$1/bench/job/job_bench"
"$bin" pauses 200 20
for n in 50 200 800; do
  "$bin" memory "$n" 20
done
# With extraction: 60 scanned development letters in 12 notices about blocked persons, real
# pauses and real OCR, against the same job without extraction (goal: at most 1.15).
letters=${ORVELO_LETTERS:-$(dirname "$0")/../../../shared/fixtures/oficios}
if [ -d "$letters" ]; then
  "$bin" extraction 60 12 "$letters" 3
else
  echo "skipped the run with extraction: no development letters in $letters (set ORVELO_LETTERS)"
fi
