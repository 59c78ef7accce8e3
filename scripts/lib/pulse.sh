# A private PulseAudio server in a folder of its own (socket, runtime and
# state folders, log), never touching a user's server: for scripts/run and
# the shell tests.

# start_private_pulse DIR SINK...: the server with one null sink per SINK
# (the module's arguments: "sink_name=... rate=... channels=..."). Exports
# what points clients at it (PULSE_SERVER, PULSE_CLIENTCONFIG, PULSE_COOKIE)
# and sets PRIVATE_PULSE_PID; status 1, with its log on stderr, when it does
# not answer within 10 s.
start_private_pulse() {
  local dir=$1 sink
  shift
  mkdir -p "$dir/runtime" "$dir/state" "$dir/home" && chmod 700 "$dir/runtime"
  {
    echo "load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native"
    for sink in "$@"; do echo "load-module module-null-sink $sink"; done
  } >"$dir/sinks.pa"
  echo "autospawn = no" >"$dir/client.conf"
  export PULSE_SERVER=unix:$dir/native PULSE_CLIENTCONFIG=$dir/client.conf PULSE_COOKIE=$dir/cookie
  run_private_pulse "$dir"
}

# run_private_pulse DIR: starts the server that start_private_pulse set up
# in DIR (again, after it was stopped); sets PRIVATE_PULSE_PID.
run_private_pulse() {
  local dir=$1
  env -u PULSE_SERVER -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY \
    PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state" HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" \
    pulseaudio -n -F "$dir/sinks.pa" --daemonize=no --system=no --exit-idle-time=-1 --use-pid-file=no \
    --log-target=file:"$dir/pulse.log" </dev/null &
  PRIVATE_PULSE_PID=$!
  for _ in $(seq 200); do pactl info >/dev/null 2>&1 && return 0; sleep 0.05; done
  cat "$dir/pulse.log" >&2
  echo "private PulseAudio server did not start" >&2
  return 1
}
