#!/usr/bin/env bash
# Builds the Linux module (over winsim) and winsim's control addon, and runs the demo of what the module does.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only what the demo runs: the module and winsim's control addon.
NS_BUILD_TARGETS="desktop_native winsim_control" bash scripts/build-linux.sh build/linux
# The module's diagnostic lines (its standard error) are shown apart, after the demo, so that they
# cannot be taken for errors.
diagnostics=build/linux/demo-diagnostics.txt
node scripts/demo.js 2>"$diagnostics"
if [ -s "$diagnostics" ]; then
  echo
  echo "The module's diagnostic lines (informational, not errors; kept in $diagnostics):"
  sed 's/^/  /' "$diagnostics"
fi
