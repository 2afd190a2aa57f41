# A private PulseAudio server for the Wine audio tests. Sourced by tests/wine/run.sh; can also be
# run on its own to look at it: `bash tests/wine/pulse.sh` starts it, prints its variables, waits
# for Enter and stops it.
#
#   pulse_start <dir>   starts the server with everything of its own under <dir> (made anew):
#                       HOME, XDG_RUNTIME_DIR, the unix socket <dir>/native, its log, the tone file;
#                       exports PULSE_SERVER, PULSE_COOKIE, PULSE_CLIENTCONFIG and PULSE_RUNTIME_PATH
#                       for the clients (Wine's PulseAudio driver among them) and NS_PULSE_TONE_*
#                       describing the tone.
#   pulse_stop          stops the feeder and the server by their pids and removes <dir>.
#
# The server has two null sinks: "speakers" (description "Speakers", the default sink) and
# "micfeed" (description "Micfeed"), both float32le stereo 48 kHz. The default source is
# "micfeed.monitor", and a feeder plays the tone file into "micfeed" in a loop, so whatever records
# the default source records the tone. Under Wine that gives the render endpoints "PulseAudio"
# (the default), "Speakers" and "Micfeed", and the capture endpoints "PulseAudio" (the default),
# "Monitor of Speakers" and "Monitor of Micfeed".
#
# The tone: a sine of NS_PULSE_TONE_HZ (1000) Hz at amplitude NS_PULSE_TONE_AMPLITUDE (0.5, so RMS
# 0.5/sqrt(2) = 0.35355), raw float32 little-endian, NS_PULSE_TONE_RATE (48000) Hz,
# NS_PULSE_TONE_CHANNELS (2) channels with the same sample in both, NS_PULSE_TONE_SECONDS (1)
# second long: a whole number of periods, so the loop has no seam. Sample n of each channel is
# amplitude * sin(2 * pi * hz * n / rate), rounded to float32. The file is NS_PULSE_TONE_FILE.

pulse_dir=""
pulse_server_pid=""
pulse_feeder_pid=""
pulse_pacat_pid=""
pulse_tone_js="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/tone.js"

pulse_log() { echo "pulse: $*" >&2; }

# The packages come with the other Wine test dependencies.
pulse_install() {
  if command -v pulseaudio >/dev/null && command -v pacat >/dev/null && command -v pactl >/dev/null; then
    return 0
  fi
  local repo
  repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  bash "$repo/scripts/install-windows-deps.sh" >&2
}

pulse_start() {
  local dir=$1
  pulse_install || { pulse_log "FAILED: could not install pulseaudio"; return 1; }
  rm -rf "$dir"
  mkdir -p "$dir/home" "$dir/runtime"
  chmod 700 "$dir/runtime"
  pulse_dir=$(cd "$dir" && pwd)

  export NS_PULSE_TONE_HZ=1000 NS_PULSE_TONE_AMPLITUDE=0.5 NS_PULSE_TONE_RATE=48000
  export NS_PULSE_TONE_CHANNELS=2 NS_PULSE_TONE_SECONDS=1 NS_PULSE_TONE_FORMAT=float32le
  export NS_PULSE_TONE_FILE="$pulse_dir/tone.f32"
  node "$pulse_tone_js" write "$NS_PULSE_TONE_FILE" || { pulse_log "FAILED: could not write the tone file"; return 1; }

  local spec="format=float32le rate=48000 channels=2"
  cat >"$pulse_dir/server.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1 socket=$pulse_dir/native
load-module module-null-sink sink_name=speakers $spec sink_properties=device.description=Speakers
load-module module-null-sink sink_name=micfeed $spec sink_properties=device.description=Micfeed
set-default-sink speakers
set-default-source micfeed.monitor
EOF
  # Clients never start a server of their own (also when this one is unreachable on purpose).
  printf 'autospawn = no\n' >"$pulse_dir/client.conf"

  # The server sees only the private directory; -n: no default script, only server.pa.
  (
    export HOME="$pulse_dir/home" XDG_RUNTIME_DIR="$pulse_dir/runtime" XDG_CONFIG_HOME="$pulse_dir/home/.config"
    unset PULSE_SERVER DBUS_SESSION_BUS_ADDRESS
    exec pulseaudio -n --file="$pulse_dir/server.pa" --daemonize=no --use-pid-file=no --system=no \
      --exit-idle-time=-1 --disallow-exit --disable-shm --log-target="file:$pulse_dir/server.log" \
      </dev/null >/dev/null 2>&1
  ) &
  pulse_server_pid=$!

  export PULSE_SERVER="unix:$pulse_dir/native"
  export PULSE_COOKIE="$pulse_dir/cookie"
  export PULSE_CLIENTCONFIG="$pulse_dir/client.conf"
  # Whatever a client keeps at run time stays in the private directory too.
  export PULSE_RUNTIME_PATH="$pulse_dir/runtime"

  local tries
  for ((tries = 0; tries < 100; ++tries)); do
    if ! kill -0 "$pulse_server_pid" 2>/dev/null; then
      pulse_log "FAILED: the server exited; its log:"
      cat "$pulse_dir/server.log" >&2 || true
      pulse_server_pid=""
      return 1
    fi
    if pactl info >/dev/null 2>&1; then break; fi
    sleep 0.1
  done
  if ! pactl info >/dev/null 2>&1; then
    pulse_log "FAILED: the server did not answer within 10 s"
    return 1
  fi

  # The feeder: node writes the tone file over and over into a FIFO that pacat plays, so both
  # are ours by pid (pacat gone, node's next write fails and it ends).
  mkfifo "$pulse_dir/feed"
  pacat --playback --device=micfeed --raw --format="$NS_PULSE_TONE_FORMAT" --rate="$NS_PULSE_TONE_RATE" \
    --channels="$NS_PULSE_TONE_CHANNELS" --client-name=ns-tone-feeder \
    <"$pulse_dir/feed" >/dev/null 2>"$pulse_dir/pacat.log" &
  pulse_pacat_pid=$!
  node "$pulse_tone_js" loop "$NS_PULSE_TONE_FILE" >"$pulse_dir/feed" 2>"$pulse_dir/feeder.log" </dev/null &
  pulse_feeder_pid=$!
  for ((tries = 0; tries < 100; ++tries)); do
    if pactl list short sink-inputs 2>/dev/null | grep -q .; then break; fi
    sleep 0.1
  done
  if ! pactl list short sink-inputs 2>/dev/null | grep -q .; then
    pulse_log "FAILED: the tone feeder did not start"
    cat "$pulse_dir/pacat.log" "$pulse_dir/feeder.log" >&2 || true
    return 1
  fi
  pulse_log "server $PULSE_SERVER (pid $pulse_server_pid), tone feeder pids $pulse_feeder_pid, $pulse_pacat_pid"
}

# Waits up to $2 tenths of a second for pid $1 to end.
pulse_wait_gone() {
  local tries
  for ((tries = 0; tries < $2; ++tries)); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

pulse_stop() {
  local pid
  for pid in "$pulse_pacat_pid" "$pulse_feeder_pid"; do
    [[ -n "$pid" ]] || continue
    kill -TERM "$pid" 2>/dev/null || true
    pulse_wait_gone "$pid" 50 || kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  pulse_pacat_pid=""
  pulse_feeder_pid=""
  if [[ -n "$pulse_server_pid" ]]; then
    kill -TERM "$pulse_server_pid" 2>/dev/null || true
    pulse_wait_gone "$pulse_server_pid" 50 || kill -KILL "$pulse_server_pid" 2>/dev/null || true
    wait "$pulse_server_pid" 2>/dev/null || true
    pulse_server_pid=""
  fi
  if [[ -n "$pulse_dir" ]]; then
    rm -rf "$pulse_dir"
    pulse_dir=""
  fi
  unset PULSE_SERVER PULSE_COOKIE PULSE_CLIENTCONFIG PULSE_RUNTIME_PATH
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  set -euo pipefail
  trap pulse_stop EXIT
  pulse_start "${1:-$(mktemp -d)/pulse}"
  echo "PULSE_SERVER=$PULSE_SERVER"
  echo "PULSE_COOKIE=$PULSE_COOKIE"
  echo "PULSE_CLIENTCONFIG=$PULSE_CLIENTCONFIG"
  pactl list short sinks
  pactl list short sources
  pactl info | grep -E '^Default (Sink|Source)'
  read -r -p "Enter stops the server " _ || true
fi
