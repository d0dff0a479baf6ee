#!/usr/bin/env bash
# The download run: wall time against the pauses of 200 documents over 20 notices (goal:
# at most 1.05), then peak memory for growing runs (goal: flat in the number of documents).
set -euo pipefail
bin="$1/bench/job/job_bench"
"$bin" pauses 200 20
for n in 50 200 800; do
  "$bin" memory "$n" 20
done
