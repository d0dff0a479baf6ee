#!/usr/bin/env bash
# Merging one run into a large accumulated extract: it is read, merged and rewritten whole
# on every run that reads letters, so this is what a long-kept account costs each time.
set -euo pipefail
"$1/bench/extract/extract_bench" 100000
