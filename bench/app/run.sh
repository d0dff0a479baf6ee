#!/usr/bin/env bash
# The program's start-up and idle footprint, and its listener beside idle connections.
# A second argument names a baseline build folder measured the same way in the same run.
set -euo pipefail
here=$(dirname "$0")
python3 "$here/startup.py" "$1/app/orvelo"
python3 "$here/idle_connections.py" "$1/app/orvelo" ${2:+"$2/app/orvelo"}
