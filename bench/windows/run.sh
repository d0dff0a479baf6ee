#!/usr/bin/env bash
# Orvelo.exe under Wine: time from start to the first answer of /api/version, and the
# program's resident memory after a few idle seconds. Wine is not Windows: these figures
# are an indication only (Wine's loader and its own services take part in both).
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

echo "run,start_to_listen_ms,idle_rss_kib"
for i in $(seq "$runs"); do
  start=$(date +%s%N)
  CNBV_NOBROWSER=1 "$runner" "$wine" "$deps/bin/bsdtar.exe" "$exe" >/dev/null 2>&1 &
  pid=$!
  until [ "$(answer)" != 000 ]; do
    kill -0 "$pid" 2>/dev/null || { echo "Orvelo.exe terminó antes de escuchar"; exit 1; }
    sleep 0.01
  done
  listen=$((($(date +%s%N) - start) / 1000000))
  sleep 5
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  echo "$i,$listen,$rss"
  curl -s -m 10 -o /dev/null -d '' -H 'X-App: orvl' -H "X-App-Key: $(key)" \
    http://127.0.0.1:47322/api/quit || true
  wait "$pid" || true
done
