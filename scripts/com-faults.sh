#!/usr/bin/env bash
# Runs the tests that fail each COM call of the module's paths in turn, for one Linux build, and
# prints how many faults each path took:   scripts/com-faults.sh <build-dir>
# The sanitizer options of the caller's environment apply. The run's whole output stays in
# <build-dir>/com-faults.log and is printed when a test fails.
set -euo pipefail
dir=${1:?usage: com-faults.sh <build-dir>}
log="$dir/com-faults.log"
if "$dir/native_tests" --gtest_filter='ComFaults.*' >"$log" 2>&1; then
  grep '^\[faults\]' "$log"
  grep -E '^\[  PASSED  \]' "$log"
else
  cat "$log"
  echo "com-faults.sh: FAILED (the output is in $log)" >&2
  exit 1
fi
