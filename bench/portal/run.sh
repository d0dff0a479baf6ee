#!/usr/bin/env bash
# The portal client's figures: peak memory while streaming a 200 MiB document from a
# loopback server (goal: under 20 MiB above the idle figure, whatever the size), its
# throughput against `curl -o` on the same server (goal: at least 0.9x), and parseList on
# a 1 MiB notice list (goal: under 10 ms); a never-ending page and document (goal: both
# end with their error within a few seconds, the page under 100 MiB resident, nothing left
# on disk), masking the password in the largest page read (32 MiB), and the completeness
# test of a 200 MiB ZIP (goal: memory no more than the file's size).
set -euo pipefail
bin="$1/bench/portal/portal_bench"
work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$bin" serve 200 >"$work/port" &
server=$!
for _ in $(seq 100); do
  [ -s "$work/port" ] && break
  sleep 0.05
done
url="http://127.0.0.1:$(cat "$work/port")/doc.pdf"

# Small document first: the memory figure must not grow with the size.
"$bin" serve 20 >"$work/port20" &
small=$!
for _ in $(seq 100); do
  [ -s "$work/port20" ] && break
  sleep 0.05
done
echo "20 MiB:  $("$bin" download "http://127.0.0.1:$(cat "$work/port20")/doc.pdf" "$work/s.pdf")"
kill "$small"
rm -f "$work/s.pdf"

best_ours=""
best_curl=""
for _ in 1 2 3; do
  line=$("$bin" download "$url" "$work/a.pdf")
  echo "200 MiB: $line"
  t=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$line")
  if [ -z "$best_ours" ] || awk "BEGIN{exit !($t < $best_ours)}"; then best_ours=$t; fi
  rm -f "$work/a.pdf"
  t=$(curl -s -o "$work/b.pdf" -w '%{time_total}' --noproxy '*' "$url")
  echo "curl -o: seconds=$t"
  if [ -z "$best_curl" ] || awk "BEGIN{exit !($t < $best_curl)}"; then best_curl=$t; fi
  rm -f "$work/b.pdf"
done
awk "BEGIN{printf \"throughput vs curl -o (best of 3): %.2fx (ours %.3f s, curl %.3f s)\n\", $best_curl/$best_ours, $best_ours, $best_curl}"

"$bin" parse 1024
"$bin" endless page 60 | tail -1
"$bin" endless document 60 | tail -1
"$bin" mask 32
python3 -c 'import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
    for i in range(4):
        z.writestr("parte%d.bin" % i, os.urandom(50 << 20))' "$work/big.zip"
"$bin" complete "$work/big.zip"
