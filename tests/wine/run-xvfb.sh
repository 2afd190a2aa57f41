#!/usr/bin/env bash
# Runs the Wine tests that need a display (tests/wine/xvfb/*.test.js) under a private Xvfb server:
#   tests/wine/run-xvfb.sh [test files...]
# Installs Xvfb and xdotool when missing, starts Xvfb on a free display number with its own
# directory (frame buffer and auth file) and stops it by its pid at exit; then runs the files
# through tests/wine/run.sh with DISPLAY set, so Wine uses its X11 driver. The other Wine files run
# through run.sh alone, without a display.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$repo"

source "$repo/scripts/ensure-packages.sh"
ensure_packages run-xvfb --no-install-recommends -- xvfb xdotool x11-utils

if (($#)); then
  files=("$@")
else
  shopt -s nullglob
  files=(tests/wine/xvfb/*.test.js)
  shopt -u nullglob
fi
((${#files[@]})) || { echo "run-xvfb: no test files" >&2; exit 1; }

private_dir=$(mktemp -d "${TMPDIR:-/tmp}/ns-xvfb.XXXXXX")
xvfb_pid=""
stop_xvfb() {
  if [[ -n "$xvfb_pid" ]] && kill -0 "$xvfb_pid" 2>/dev/null; then
    kill "$xvfb_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$xvfb_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$private_dir"
}
trap stop_xvfb EXIT

# A display number no other server holds (its lock file and socket are absent).
display=""
for n in $(seq 90 199); do
  if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then display=$n; break; fi
done
[[ -n "$display" ]] || { echo "run-xvfb: no free display number" >&2; exit 1; }

touch "$private_dir/Xauthority"
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp -fbdir "$private_dir" -auth "$private_dir/Xauthority" \
  >"$private_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 100); do
  if xdpyinfo >/dev/null 2>&1; then break; fi
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$private_dir/xvfb.log" >&2; echo "run-xvfb: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || { echo "run-xvfb: Xvfb does not answer on $DISPLAY" >&2; exit 1; }
echo "run-xvfb: Xvfb on $DISPLAY (pid $xvfb_pid)"

# The tests run xdotool (a Unix program) through Wine's `start /unix`.
set +e
NS_WINE_TIMEOUT=${NS_WINE_TIMEOUT:-300} bash tests/wine/run.sh "${files[@]}"
rc=$?
set -e
exit "$rc"
