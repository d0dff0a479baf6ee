#!/usr/bin/env bash
# Start-up and idle footprint of the program: time from exec until the port accepts
# connections, resident memory and CPU of the idle process.
set -euo pipefail
exec python3 "$(dirname "$0")/startup.py" "$1/app/orvelo"
