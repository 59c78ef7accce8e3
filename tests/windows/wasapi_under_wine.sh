#!/usr/bin/env bash
# The WASAPI backend under Wine, against a private PulseAudio server with
# two null sinks ("Stereo48", 2 channels, and "Octo48", 8 channels, both
# 48 kHz): Wine's WASAPI plays into them, and their monitors are recorded.
#   wasapi_under_wine.sh WINE BIN_DIR catalogue
#   wasapi_under_wine.sh WINE BIN_DIR stream SINK CHANNELS MASK DEVICE_NAME
#   wasapi_under_wine.sh WINE BIN_DIR failure removed|restarted|frozen
# BIN_DIR holds riduridiz-tool.exe, riduridiz-ltc-check.exe and
# riduridiz-wasapi-failure-probe.exe.
set -uo pipefail
wine=$1 bin=$2 what=$3
shift 3

dir=$(mktemp -d "${TMPDIR:-/tmp}/riduridiz-wine-pulse-XXXXXX")
pulse_pid=
parec_pid=
probe_pid=
cleanup() {
  [ -n "$parec_pid" ] && kill "$parec_pid" 2>/dev/null
  [ -n "$probe_pid" ] && kill "$probe_pid" 2>/dev/null
  [ -n "$pulse_pid" ] && kill -CONT "$pulse_pid" 2>/dev/null && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

# The 7.1 layout in WASAPI's channel order (KSAUDIO_SPEAKER_7POINT1_SURROUND),
# so that channel i of the recording is channel i of the stream.
octo_map=front-left,front-right,front-center,lfe,rear-left,rear-right,side-left,side-right
stereo_sink="sink_name=stereo48 rate=48000 channels=2 channel_map=front-left,front-right format=float32le sink_properties=device.description=Stereo48"
source "$(dirname "$0")/../../scripts/lib/pulse.sh"
start_pulse() {
  if [ -f "$dir/sinks.pa" ]; then run_private_pulse "$dir"; else
    start_private_pulse "$dir" "$stereo_sink" \
      "sink_name=octo48 rate=48000 channels=8 channel_map=$octo_map format=float32le sink_properties=device.description=Octo48"
  fi || exit 1
  pulse_pid=$PRIVATE_PULSE_PID
}
start_pulse

case $what in
  catalogue)
    out=$("$wine" "$bin/riduridiz-tool.exe" devices) || { echo "devices failed"; exit 1; }
    echo "$out"
    # Wine's endpoint order may change between runs: compare as a set.
    # Beside the sinks, Wine lists its own default endpoint "PulseAudio";
    # monitors are never listed.
    sorted=$(grep -vx 'PulseAudio \[Speaker\]' <<<"$out" | sort)
    [ "$sorted" = "$(printf 'Octo48 [Speaker]\nStereo48 [Speaker]')" ] || { echo "unexpected catalogue"; exit 1; }
    ;;
  stream)
    sink=$1 channels=$2 mask=$3 device=$4
    map=front-left,front-right
    [ "$channels" = 8 ] && map=$octo_map
    parec --device="$sink.monitor" --format=float32le --rate=48000 --channels="$channels" --channel-map="$map" \
      --latency-msec=10 --raw >"$dir/monitor.raw" &
    parec_pid=$!
    sleep 2  # an idle null sink starts its first read late
    : >"$dir/monitor.raw"
    report=$("$wine" "$bin/riduridiz-tool.exe" play --device "$device" --fps 25 --start 10:20:00:00 --seconds 3 \
      --mask "$mask" --report) || { echo "play failed"; exit 1; }
    echo "$report"
    # Frames are begun only where WASAPI's clock said when they play: the
    # timing was there and was used.
    frames=$(sed -n 's/.*played frames=\([0-9]*\) .*/\1/p' <<<"$report")
    [ "${frames:-0}" -ge 50 ] || { echo "the output began ${frames:-no} frames: no timing from WASAPI"; exit 1; }
    kill "$parec_pid"; wait "$parec_pid" 2>/dev/null; parec_pid=
    "$wine" "$bin/riduridiz-ltc-check.exe" "Z:${dir//\//\\}\\monitor.raw" \
      "$channels" 48000 25 "$mask" 10 20
    ;;
  failure)
    # The device goes away under a running stream (its sink unloaded, the
    # server stopped, or the server frozen so that Wine's engine stops
    # waking the stream): the failure must be reported within seconds as
    # OutputStream::failure() and the log line, the failed stream must drop
    # without hanging, and once the device is back a new stream must play.
    how=$1
    case $how in
      removed|restarted) expected="The requested device is no longer available." ;;
      frozen) expected="The audio engine stopped requesting audio." ;;
      *) echo "unknown failure case $how"; exit 2 ;;
    esac
    coproc PROBE { "$wine" "$bin/riduridiz-wasapi-failure-probe.exe" "Stereo48 [Speaker]" 2>&1; }
    probe_pid=$PROBE_PID
    exec {from_probe}<&"${PROBE[0]}" {to_probe}>&"${PROBE[1]}"
    # Reads the probe's lines (kept in probe.log) until one matches PATTERN,
    # waiting at most SECONDS for each.
    expect() {
      local line
      while IFS= read -r -t "$2" line <&"$from_probe"; do
        line=${line%$'\r'}  # Windows line ends
        echo "$line" | tee -a "$dir/probe.log"
        [[ $line == $1 ]] && return 0
      done
      echo "no line like '$1' from the probe within $2 s"
      exit 1
    }
    expect playing 30
    case $how in
      removed) pactl unload-module "$(pactl list short modules | awk '/sink_name=stereo48/ {print $1}')" ;;
      restarted) kill "$pulse_pid" && wait "$pulse_pid" ;;
      frozen) kill -STOP "$pulse_pid" ;;
    esac
    echo gone >&"$to_probe"
    expect "failed after * ms: $expected" 10
    # A frozen engine never lets go of the stream: dropping it must not wait for it.
    expect "dropped in * ms" 5
    case $how in
      removed) pactl load-module module-null-sink $stereo_sink >/dev/null ;;
      restarted) start_pulse ;;
      frozen) kill -CONT "$pulse_pid" ;;
    esac
    echo back >&"$to_probe"
    expect "playing again" 20
    echo end >&"$to_probe"
    wait "$probe_pid"; status=$?
    probe_pid=
    [ "$status" = 0 ] || { echo "the probe ended with status $status"; exit 1; }
    logged=$(grep -cF "audio stream error: $expected" "$dir/probe.log")
    [ "$logged" = 1 ] || { echo "the failure was logged $logged times, not once"; exit 1; }
    ;;
  *)
    echo "unknown case $what"; exit 2 ;;
esac
