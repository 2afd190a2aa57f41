#!/usr/bin/env bash
# Builds the Linux (winsim) configuration: build-linux.sh [build-dir] [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/linux}
shift || true
# node-api-headers for the build, typescript for the type check of the JavaScript tests.
if [ ! -f node_modules/node-api-headers/include/node_api.h ] || [ ! -f node_modules/typescript/package.json ]; then
  npm ci --no-audit --no-fund
fi
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# NS_BUILD_TARGETS: build only these targets (blank-separated); default everything.
read -r -a targets <<<"${NS_BUILD_TARGETS:-}"
cmake --build "$dir" -j "$(nproc)" ${targets[@]:+--target "${targets[@]}"}
