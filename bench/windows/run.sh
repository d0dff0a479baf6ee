#!/usr/bin/env bash
# Orvelo.exe under Wine: time from start to the first answer of /api/version, and the
# program's resident memory after a few idle seconds, each run beside a baseline measured
# the same way in the same run: baseline_server.cpp, the least a Windows program serving a
# page on the same address can be, from the same toolchain. The baseline's figures are
# what Wine itself costs; the difference is ours. Wine is not Windows: an indication only.
#   run.sh [linux-build-folder]   (ignored: the Windows build is build/windows, or
#                                  $ORVELO_WINDOWS_BUILD; make windows makes it)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ORVELO_WINDOWS_BUILD:-$root/build/windows}
exe=$build/Orvelo.exe
runs=${RUNS:-5}
if [ ! -f "$exe" ]; then
  echo "sin $exe (make windows): se omite"
  exit 0
fi
wine=$build/bench-wine
deps=$(sed -n 's/^ORVELO_WINDOWS_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")
runner=$root/tests/windows/wine.sh
baseline=$build/bench-baseline.exe
src=$root/bench/windows/baseline_server.cpp
if [ ! -f "$baseline" ] || [ "$src" -nt "$baseline" ]; then
  x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static -mwindows -o "$baseline" "$src" -lws2_32
fi
trap '"$runner" "$wine" --stop' EXIT
"$runner" "$wine" "$deps/bin/bsdtar.exe" --init

# Any answer counts as listening: without the user's key the API answers 403.
answer() {
  curl -s -m 2 -o /dev/null -w '%{http_code}' http://127.0.0.1:47322/api/version || true
}
# The key proved from the user's secret, which the program keeps in its data folder.
key() {
  python3 -c 'import hmac, hashlib, sys
print(hmac.new(open(sys.argv[1], "rb").read(), b"orvelo-local|47322|key", hashlib.sha256).hexdigest())' \
    "$wine/prefix/drive_c/users/$(id -un)/AppData/Roaming/Tandril/local.key"
}
if [ "$(answer)" != 000 ]; then
  echo "el puerto 47322 ya está ocupado: se omite"
  exit 0
fi

# One start of $2 (label $1): the milliseconds until port 47322 answers, and the resident
# memory after 5 idle seconds; then the program is asked to quit.
measure() {
  local label=$1 program=$2 start pid listen rss
  start=$(date +%s%N)
  CNBV_NOBROWSER=1 "$runner" "$wine" "$deps/bin/bsdtar.exe" "$program" >/dev/null 2>&1 &
  pid=$!
  until [ "$(answer)" != 000 ]; do
    kill -0 "$pid" 2>/dev/null || { echo "$label terminó antes de escuchar" >&2; exit 1; }
    sleep 0.01
  done
  listen=$((($(date +%s%N) - start) / 1000000))
  sleep 5
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  echo "$run,$label,$listen,$rss"
  if [ "$label" = orvelo ]; then
    curl -s -m 10 -o /dev/null -d '' -H 'X-App: orvl' -H "X-App-Key: $(key)" \
      http://127.0.0.1:47322/api/quit || true
  else
    curl -s -m 10 -o /dev/null http://127.0.0.1:47322/api/quit || true
  fi
  wait "$pid" || true
}

results=$(mktemp)
trap 'rm -f "$results"; "$runner" "$wine" --stop' EXIT
echo "run,program,start_to_listen_ms,idle_rss_kib"
# Alternated, so that a change in the machine's load falls on both alike.
for run in $(seq "$runs"); do
  measure baseline "$baseline" | tee -a "$results"
  measure orvelo "$exe" | tee -a "$results"
done
# Medians of each, and Orvelo's share above the baseline.
python3 - "$results" <<'PY'
import csv, statistics, sys
rows = list(csv.reader(open(sys.argv[1])))
med = {}
for prog in ("baseline", "orvelo"):
    mine = [r for r in rows if r[1] == prog]
    med[prog] = (statistics.median(int(r[2]) for r in mine),
                 statistics.median(int(r[3]) for r in mine))
b, o = med["baseline"], med["orvelo"]
print(f"mediana,baseline,{b[0]:.0f},{b[1]:.0f}")
print(f"mediana,orvelo,{o[0]:.0f},{o[1]:.0f}")
print(f"mediana,orvelo_menos_baseline,{o[0] - b[0]:.0f},{o[1] - b[1]:.0f}")
PY
