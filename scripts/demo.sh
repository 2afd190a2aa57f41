#!/usr/bin/env bash
# Builds the Linux module (over winsim) and runs the demo of what the module does.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-linux.sh build/linux
node scripts/demo.js
