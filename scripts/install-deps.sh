#!/usr/bin/env bash
# Installs the Debian packages Orvelo builds, runs and tests with. Safe to run again:
# it only asks apt for what is missing.
set -euo pipefail

# What building and running the program needs.
packages=(
  build-essential cmake ninja-build pkg-config
  libre2-dev libcurl4-openssl-dev libcpp-httplib-dev nlohmann-json3-dev libsodium-dev
  libarchive-dev zlib1g-dev libutf8proc-dev libfmt-dev libexpat1-dev
  libleptonica-dev tesseract-ocr-spa libpoppler-cpp-dev libsqlite3-dev libsystemd-dev
  xdg-utils
  # scripts/linux-deps.sh builds libcurl, libarchive and tesseract from Debian's sources
  # with these.
  dpkg-dev debian-archive-keyring libssl-dev libbz2-dev liblzma-dev
)
# With --test also what the tests, benchmarks and the Windows build need: the MinGW-w64
# cross compiler (posix threads), clang and lld to link its executables, clang 19 for the
# lock annotations' check (Debian 12's clang 14 cannot read all our sources), what
# scripts/windows-deps.sh builds Debian's sources with, Wine to run the Windows suites, a
# real SMTP server and D-Bus session for the mail and notification tests, and LibreOffice
# Calc to open the spreadsheets the program writes and to save the ones it reads.
if [ "${1:-}" = "--test" ]; then
  packages+=(
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    chromium clang-format poppler-utils tesseract-ocr
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
    clang clang-19 lld autoconf automake libtool unicode-data locales wine64 wine tcl
    python3-aiosmtpd dbus python3-dbus
    libreoffice-calc-nogui
  )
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
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends --no-upgrade "${missing[@]}"
