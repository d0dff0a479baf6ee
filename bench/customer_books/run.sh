#!/usr/bin/env bash
# The memory a customer workbook makes the program hold, each file read in a fresh process:
# books built to blow the reader up (20 million nested elements in a 0.1 MB XLSX or ODS, a gigabyte
# of shared strings inside every size bound) and an honest book of 200 000 customers. Each
# line gives the file's size, what the reader answered, the time and the peak resident size.
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
bench="$1/bench/customer_books/customer_books_bench"
"$bench" make "$dir"
for f in "$dir"/*; do
  "$bench" read "$f"
done
