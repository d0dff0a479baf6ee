#!/bin/sh
# The browser tests: the page in Debian's headless Chromium against the real program of the
# given build folder and the sample portal. Installs its npm packages (playwright-core, from
# the npm registry) itself. Further arguments go to node's test runner, e.g.
#   tests/browser/run.sh build/test --test-name-pattern="carpeta" The update
# test needs a program that trusts the tests' update key; it is built here, once, in
# <build folder>/browser-keyed. Screenshots: <build folder>/browser-screenshots/.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?uso: tests/browser/run.sh <carpeta de compilación> [opciones de node --test]}" && pwd)
shift

cd "$here"
# The registry is the one outside service these tests need; a passing hiccup gets retried.
for attempt in 1 2 3; do
  if npm_out=$(npm ci --no-audit --no-fund 2>&1); then
    break
  fi
  if [ "$attempt" -eq 3 ]; then
    printf '%s\n' "$npm_out" >&2
    echo "No se pudo instalar playwright-core desde el registro de npm (arriba, la salida de npm)." >&2
    exit 1
  fi
  sleep $((attempt * 10))
done

keyed="$build/browser-keyed"
quiet() { # runs a command, showing its output only when it fails
  if ! out=$("$@" 2>&1); then
    printf '%s\n' "$out" >&2
    exit 1
  fi
}
quiet cmake -S "$root" -B "$keyed" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVELO_TESTS=OFF \
  -DORVELO_TEST_UPDATE_KEY="$(cat "$here/update-test-key.pub.hex")"
quiet cmake --build "$keyed" --target orvelo -j "${JOBS:-4}"

ORVELO_BUILD="$build" ORVELO_KEYED="$keyed/app/orvelo" node --test --test-concurrency=1 "$@" "$here"/*.test.mjs
echo "Capturas de pantalla: $build/browser-screenshots/"
