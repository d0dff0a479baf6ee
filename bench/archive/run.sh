#!/usr/bin/env bash
# The RAR 4 reader over a 100 MB stored archive (goal: at least 1 GB/s, the cost of the
# CRC-32 alone), then the peak memory of unpacking it (goal: the archive's size plus a
# small constant).
set -euo pipefail
bin="$1/bench/archive/archive_bench"
"$bin" throughput 100
"$bin" memory 100
