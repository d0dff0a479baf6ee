#!/usr/bin/env bash
# The RAR 4 reader over a 100 MB stored archive (goal: at least 1 GB/s, the cost of the
# CRC-32 alone), then the peak memory of unpacking it (goal: the archive's size plus a
# small constant).
set -euo pipefail
bin="$1/bench/archive/archive_bench"
"$bin" throughput 100
"$bin" memory 100
# A ZIP of ten deflated letters is unpacked entry by entry (goal: the archive's size plus a
# small constant, not plus what it holds), and a 1 MB ZIP bomb (1 GB inside) is refused
# the same way.
"$bin" memory-zip 100
"$bin" bomb 1
