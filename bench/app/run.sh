#!/usr/bin/env bash
# The program's start-up and idle footprint, its memory during a job with extraction, its
# worker's peak memory, and its listener beside idle, slow and endless clients. A second
# argument names a baseline build folder measured the same way in the same run.
set -euo pipefail
here=$(dirname "$0")
python3 "$here/startup.py" "$1/app/orvelo" ${2:+"$2/app/orvelo"}
python3 "$here/job_memory.py" "$1/tools/demo/demo-portal" "$1/app/orvelo" ${2:+"$2/app/orvelo"}
letters=${ORVELO_LETTERS:-$here/../../../shared/fixtures/oficios}
if [ -d "$letters" ]; then
  python3 "$here/worker_memory.py" "$letters" "$1/app/orvelo" ${2:+"$2/app/orvelo"}
else
  echo "skipped the worker's memory: no development letters in $letters (set ORVELO_LETTERS)"
fi
python3 "$here/idle_connections.py" "$1/app/orvelo" ${2:+"$2/app/orvelo"}
python3 "$here/slow_clients.py" "$1/app/orvelo" ${2:+"$2/app/orvelo"}
