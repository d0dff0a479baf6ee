#!/usr/bin/env bash
# Builds the libraries the Linux program links statically, from Debian's own source
# packages, into a prefix outside the checkout, and prints the prefix (same cache rules as
# windows-deps.sh: named after this script, the helper and the source versions; a second
# run finds it and does nothing). Debian's own builds load at start, into every process,
# libraries the program never calls:
# - libcurl with OpenSSL and zlib only: Debian's brings GnuTLS, Kerberos, LDAP, SSH, RTMP,
#   IDN and the public-suffix list. Without that list cookies follow the standard domain
#   rules, as on Windows (a cookie for a registered domain such as gob.mx is kept).
# - libarchive without libxml2, and with it ICU (expat reads the XML-based formats).
# - tesseract, for the OCR worker alone, with its code optimised across files (LTO), its
#   line images handed to the recogniser as images (Debian's writes every line to PNG and
#   reads it back) and without OpenMP or ScrollView. On the development letters it reads the
#   same text to the byte as Debian's, on about three quarters of the processor time. The
#   language data stays Debian's, where its tesseract looks for it.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cache=${ORVELO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvelo}
jobs=${JOBS:-$(nproc)}
sources=(curl libarchive tesseract)

log() { echo "linux-deps: $*" >&2; }

# shellcheck source=scripts/debian-sources.sh
. "$here/scripts/debian-sources.sh"
open_prefix linux

# The streams run at once; each gets half of the cores (tesseract's is the longest).
per=$(((jobs + 1) / 2))
cmake_lib() {
  local name=$1 dir=$2
  shift 2
  cmake -S "$dir" -B "$work/build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_TESTING=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON "$@"
  cmake --build "$work/build/$name" -j "$per"
  cmake --install "$work/build/$name"
}

build_curl() {
  cmake_lib curl "$(srcdir curl)" -DCURL_USE_OPENSSL=ON -DCURL_ZLIB=ON -DCURL_USE_LIBPSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DCURL_BROTLI=OFF \
    -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_LIBRTMP=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_ARES=OFF -DBUILD_CURL_EXE=OFF \
    -DENABLE_MANUAL=OFF -DCURL_CA_BUNDLE=/etc/ssl/certs/ca-certificates.crt \
    -DCURL_CA_PATH=/etc/ssl/certs
  # Its .pc names OpenSSL and zlib by full path, which CMake's pkg-config module puts before
  # the libraries that need them; and it names only what shared linking needs.
  sed -i 's|^Libs: .*$|Libs: -L${libdir} -lcurl -lssl -lcrypto -lz|' "$prefix/lib/pkgconfig/libcurl.pc"
}

build_archive() {
  cmake_lib libarchive "$(srcdir libarchive)" -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=ON \
    -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_LIBB2=OFF \
    -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_ZSTD=OFF -DENABLE_LZMA=ON -DENABLE_BZip2=ON \
    -DENABLE_ZLIB=ON -DENABLE_PCREPOSIX=OFF -DENABLE_PCRE2POSIX=OFF -DENABLE_ACL=OFF \
    -DENABLE_XATTR=OFF -DENABLE_ICONV=ON -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF \
    -DENABLE_TEST=OFF
  # Only the static library may be found, and its .pc names what it needs for static linking
  # apart, where CMake's pkg-config module does not look.
  rm -f "$prefix"/lib/libarchive.so*
  local private
  private=$(sed -n 's|^Libs.private: *||p' "$prefix/lib/pkgconfig/libarchive.pc")
  sed -i "s|^Libs: \\(.*\\)\$|Libs: \\1 $private|" "$prefix/lib/pkgconfig/libarchive.pc"
}

build_tesseract() {
  # -march=native is tesseract's choice for one file; a program that is handed on must run on
  # any x86-64, so the check that would allow it is answered no. The SIMD kernels are still
  # chosen by what the processor has, when the program runs.
  cmake_lib tesseract "$(srcdir tesseract)" -DBUILD_TRAINING_TOOLS=OFF -DGRAPHICS_DISABLED=ON \
    -DOPENMP_BUILD=OFF -DDISABLE_ARCHIVE=ON -DDISABLE_CURL=ON -DENABLE_LTO=ON \
    -DCOMPILER_SUPPORTS_MARCH_NATIVE=OFF -DINSTALL_CONFIGS=OFF -DBUILD_TESTS=OFF \
    "-DCMAKE_CXX_FLAGS=-DTESSERACT_IMAGEDATA_AS_PIX -DTESSDATA_PREFIX='\"/usr/share/tesseract-ocr/5\"'"
  rm -f "$prefix"/lib/libtesseract.so*
}

build_streams build_curl build_archive build_tesseract
