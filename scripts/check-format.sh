#!/usr/bin/env bash
# Fails when a C++ source differs from .clang-format's layout.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.hpp')
[ ${#files[@]} -eq 0 ] || clang-format --dry-run --Werror "${files[@]}"
