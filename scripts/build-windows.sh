#!/usr/bin/env bash
# Cross-builds the Windows x64 module into build/win64/ (build/win64/desktop_native.node).
#   NS_WIN_BUILD_TYPE  CMake build type (default Release)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"

# Quick when everything is in place: it checks before installing anything.
bash scripts/install-windows-deps.sh

if [[ ! -f node_modules/node-api-headers/package.json ]]; then
  if [[ -f package-lock.json ]]; then
    npm ci --no-audit --no-fund
  else
    npm install --no-audit --no-fund
  fi
fi

generator=()
if command -v ninja >/dev/null && [[ ! -f build/win64/CMakeCache.txt ]]; then
  generator=(-G Ninja)
fi

cmake -S . -B build/win64 "${generator[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE="${NS_WIN_BUILD_TYPE:-Release}"
cmake --build build/win64 --parallel "$(nproc)"
