#!/usr/bin/env bash
# Runs every Linux test: the native unit tests and the JavaScript tests on the plain build, the same
# under AddressSanitizer + UndefinedBehaviorSanitizer, and the same under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

section() { printf '\n==== %s ====\n' "$*"; }

js_tests() {
  # One file at a time keeps each test process's own winsim state apart.
  node --test --test-concurrency=1 tests/js/
}

# The native tests; the ones that fail every COM call of a path in turn run on their own, so that
# the number of faults each path took shows.
native_tests() {
  ctest --test-dir "$1" --output-on-failure -j "$(nproc)" -E '^ComFaults\.'
  echo "-- a fault at every COM call:"
  bash scripts/com-faults.sh "$1"
}

section "build (linux)"
bash scripts/build-linux.sh build/linux
section "native tests (linux)"
native_tests build/linux
section "JavaScript tests (linux)"
NS_BUILD_DIR=build/linux js_tests

section "benchmarks (one short run each, to keep them working; figures are not checked)"
for bench in bench/*.cpp; do
  name=$(basename "$bench" .cpp)
  "build/linux/$name" --benchmark_min_time=0.01 >/dev/null
  echo "ran $name"
done
node bench/listener_path.js --quick >/dev/null
echo "ran listener_path.js"

section "build (linux, address+undefined sanitizers)"
bash scripts/build-linux.sh build/linux-asan -DNS_SANITIZE=address,undefined
section "native tests (address+undefined sanitizers)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  native_tests build/linux-asan
section "JavaScript tests (address+undefined sanitizers)"
# node itself is not instrumented: preload the sanitizer runtimes; its own allocations at exit are
# not ours, so leak checking stays with the native tests.
NS_BUILD_DIR=build/linux-asan \
  LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)" \
  ASAN_OPTIONS=detect_leaks=0:handle_segv=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  js_tests

section "build (linux, thread sanitizer)"
bash scripts/build-linux.sh build/linux-tsan -DNS_SANITIZE=thread
section "native tests (thread sanitizer)"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  native_tests build/linux-tsan
section "JavaScript tests (thread sanitizer)"
# As for the other sanitizer: node is not instrumented, so the runtime is preloaded; the
# suppressions name only node's own code (see the file).
NS_BUILD_DIR=build/linux-tsan LD_PRELOAD="$(g++ -print-file-name=libtsan.so)" \
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan-node.supp" \
  js_tests
