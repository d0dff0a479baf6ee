#!/usr/bin/env bash
# Installs the Debian packages Orvelo builds, runs and tests with. Safe to run again:
# it only asks apt for what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libre2-dev libcurl4-openssl-dev libcpp-httplib-dev nlohmann-json3-dev libsodium-dev
  libarchive-dev zlib1g-dev libutf8proc-dev libfmt-dev
  libtesseract-dev tesseract-ocr-spa libpoppler-cpp-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xdg-utils
)
if [ "${1:-}" = "--test" ]; then
  packages+=(g++-mingw-w64-x86-64 chromium clang-format poppler-utils tesseract-ocr)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Instalando: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
