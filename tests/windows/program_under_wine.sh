#!/usr/bin/env bash
# The desktop program under Wine, from its install folder.
#   program_under_wine.sh WINE BUILD_DIR offscreen|desktop|installer
#   program_under_wine.sh WINE BUILD_DIR connect RELAY
# offscreen  the install folder holds everything the program loads: the
#            program's entry point with a first-frame recorder
#            (riduridiz-program-probe.exe, copied into the folder; nothing
#            on WINEPATH) renders its first frame offscreen; the grab has
#            the Linux window's size and colours
# desktop    the same with the `windows` platform under Xvfb, then the real
#            OrvaneRiduridiz.exe: always on top, the Linux window's size and
#            colours on the X screen, a code typed with X input lands in
#            the settings file in the roaming folder, closing exits 0
# installer  OrvaneRiduridiz-<version>-win64.exe installs silently into
#            Program Files with a Start-menu entry; the installed program,
#            started without any environment variables, draws the Linux
#            window's colours with its plain texts in a UI font (their
#            widths) and closes with 0; the silent uninstall removes the
#            program and leaves the user's settings file
# connect    the program's entry point set up as a development build (every
#            code's relay host at 127.0.0.1, the test CA trusted), its saved
#            device a private PulseAudio null sink: a click on Connect (X
#            input) reaches the native RELAY, the readout follows it, and
#            LTC decoded from the sink's monitor carries the relay's
#            timecode on exactly the saved channel
# Figures (first frame, peak working set) are printed as "figure: ...".
set -uo pipefail
wine=$1 build=$2 what=$3
here=$(cd "$(dirname "$0")" && pwd)
bin=$build/bin
title="Orvane Riduridiz"

dir=$(mktemp -d "${TMPDIR:-/tmp}/riduridiz-wine-program-XXXXXX")
xvfb_pid=
program_pid=
relay_pid=
pulse_pid=
parec_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  [ -n "$parec_pid" ] && kill "$parec_pid" 2>/dev/null
  [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
winpath() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }

# Wine hands Qt's variables to the program only in their WINE-prefixed form.
export WINEQT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\dejavu'
export WINEQT_QUICK_BACKEND=software  # Wine's d3dcompiler cannot build Qt's shaders
export WINEQSG_RENDER_LOOP=basic
unset WINEPATH

# An X server before any Wine program, whatever the case: Wine's desktop
# process takes its display driver when a program first needs it and
# outlives it for a while, so a run without X here would leave the next
# case's window without a display. scripts/test and scripts/test-windows
# start one for the whole stage.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
  [ -s "$dir/display" ] || fail "Xvfb did not start"
  export DISPLAY=:$(cat "$dir/display")
}
[ -n "${DISPLAY:-}" ] || start_xvfb

roaming=$("$wine" cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
[ -n "$roaming" ] || fail "no roaming folder"
roaming_unix=$("$(dirname "$wine")/winepath" -u "$roaming" 2>/dev/null || true)
[ -n "$roaming_unix" ] || roaming_unix=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Roaming | grep -v /Public/ | head -n 1)
settings=$roaming_unix/OrvaneRiduridiz/settings.json
rm -f "$settings"

install_folder() {
  cmake --install "$build" --prefix "$1" --component program >"$dir/install.log" 2>&1 ||
    { cat "$dir/install.log"; fail "cmake --install"; }
}

# The Linux window as the program starts it (no settings, no devices, gain
# 1; riduridiz-tool screenshot --gain 1): 400 x 280, and the share of the
# picture, in 1/10000, that each plain colour covers there: background,
# device field, Mute button, slider and readout, code field, Connect button
# and Mute border, Connect border.
expected_width=400 expected_height=280
declare -A linux_share=(
  [1C1C1C]=6517 [141414]=751 [320000]=690 [C8C8C8]=639 [313131]=611 [C80000]=334 [646464]=45
)

# check_picture PNG: size and colour shares against the Linux window.
check_picture() {
  local png=$1 size
  size=$(/usr/bin/identify -format '%wx%h' "$png") || fail "unreadable picture $png"
  [ "$size" = "${expected_width}x${expected_height}" ] || fail "picture is $size, the Linux window ${expected_width}x${expected_height}"
  local histogram colour count share want
  histogram=$(/usr/bin/convert "$png" -alpha off -format %c histogram:info:-)
  for colour in "${!linux_share[@]}"; do
    count=$(grep -i "#$colour" <<<"$histogram" | head -n 1 | sed -E 's/^ *([0-9]+):.*/\1/')
    count=${count:-0}
    share=$((count * 10000 / (expected_width * expected_height)))
    want=${linux_share[$colour]}
    echo "colour #$colour: $share/10000 of the picture (Linux $want)"
    # Text is drawn by another font engine; plain fills must match closely.
    [ $((share - want)) -le 60 ] && [ $((want - share)) -le 60 ] || fail "#$colour covers $share/10000, Linux $want"
  done
}

# The ink width, in pixels, of plain texts in the Linux window (DejaVu Sans,
# the UI font there): "Code", "Connect", "No interface" and "Mute", each in
# a region of one background colour. The readout's seven-segment face makes
# them a quarter to a third narrower.
declare -A label_region=(
  [Code]=46x24+2+12 [Connect]=90x20+295+14 [No_interface]=110x20+12+64 [Mute]=370x14+16+169
)
declare -A linux_label_width=([Code]=30 [Connect]=61 [No_interface]=72 [Mute]=31)

# check_labels PNG: each plain text's width within 15 % of the Linux window's.
check_labels() {
  local png=$1 label width want
  for label in "${!label_region[@]}"; do
    width=$(/usr/bin/convert "$png" -crop "${label_region[$label]}" +repage -fuzz 12% -trim -format %w info:)
    want=${linux_label_width[$label]}
    echo "label ${label//_/ }: $width px wide (Linux $want)"
    [ $((width * 100)) -ge $((want * 85)) ] && [ $((width * 100)) -le $((want * 115)) ] ||
      fail "\"${label//_/ }\" is $width px wide, on Linux $want: not drawn in a UI font"
  done
}

# run_probe FOLDER LABEL: the probe from FOLDER; prints its figures.
run_probe() {
  local folder=$1 label=$2
  cp "$bin/riduridiz-program-probe.exe" "$folder/"
  rm -f "$dir/report" "$dir/shot.png"
  RIDURIDIZ_PROBE_REPORT=$(winpath "$dir/report") RIDURIDIZ_PROBE_SHOT=$(winpath "$dir/shot.png") \
    timeout 120 "$wine" "$folder/riduridiz-program-probe.exe" >"$dir/probe.log" 2>&1
  local rc=$?
  rm -f "$folder/riduridiz-program-probe.exe"
  [ -f "$dir/report" ] || { cat "$dir/probe.log"; fail "$label: no report (exit $rc)"; }
  sed -i 's/\r$//' "$dir/report"  # a Windows text file
  cat "$dir/report"
  [ "$rc" -eq 0 ] || fail "$label: exit status $rc"
  echo "figure: $label first frame $(awk '/^first_frame_ms/ {print $2}' "$dir/report") ms from process creation," \
       "peak working set $(awk '/^peak_working_set_kb/ {printf "%.1f", $2 / 1024}' "$dir/report") MB"
  check_picture "$dir/shot.png"
}

# run_program EXE: starts it with the `windows` platform; waits for its window.
start_program() {
  "$wine" "$1" >"$dir/program.log" 2>&1 &
  program_pid=$!
  local found
  found=$("$wine" "$bin/riduridiz-window-helper.exe" wait "$title" 60 | tr -d '\r') ||
    { cat "$dir/program.log"; fail "the program's window did not appear"; }
  echo "window: $found"
  window_info=$found
}

close_program() {
  "$wine" "$bin/riduridiz-window-helper.exe" close "$title" || fail "no window to close"
  local waited=0
  while kill -0 "$program_pid" 2>/dev/null && [ $waited -lt 300 ]; do sleep 0.1; waited=$((waited + 1)); done
  kill -0 "$program_pid" 2>/dev/null && fail "the program did not exit after its window closed"
  wait "$program_pid"
  local rc=$?
  program_pid=
  [ "$rc" -eq 0 ] || { cat "$dir/program.log"; fail "exit status $rc after closing the window"; }
  echo "closed: exit status 0"
}

case $what in
  offscreen)
    install_folder "$dir/OrvaneRiduridiz"
    WINEQT_QPA_PLATFORM=offscreen run_probe "$dir/OrvaneRiduridiz" offscreen
    ;;
  desktop)
    install_folder "$dir/OrvaneRiduridiz"
    run_probe "$dir/OrvaneRiduridiz" "windows platform"
    start_program "$dir/OrvaneRiduridiz/OrvaneRiduridiz.exe"
    [[ $window_info == "client $expected_width $expected_height topmost 1 "* ]] ||
      fail "expected a ${expected_width}x${expected_height} always-on-top window"
    # The window as the X server shows it.
    xwindow=$(xdotool search --onlyvisible --name "^$title\$" | head -n 1)
    [ -n "$xwindow" ] || fail "no X window for the program"
    sleep 1
    import -window "$xwindow" "$dir/screen.png" 2>/dev/null || fail "cannot grab the X window"
    check_picture "$dir/screen.png"
    # Real input through the X server: click into the code field, type.
    xdotool mousemove --window "$xwindow" 200 25 click 1 sleep 0.3 type --delay 50 "WINE1"
    for _ in $(seq 100); do grep -q '"WINE1"' "$settings" 2>/dev/null && break; sleep 0.1; done
    grep -q '"WINE1"' "$settings" 2>/dev/null || fail "the typed code did not reach $settings"
    echo "settings: $(cat "$settings")"
    close_program
    ;;
  installer)
    installer=$(ls "$build"/installer/OrvaneRiduridiz-*-win64.exe 2>/dev/null | head -n 1)
    [ -n "$installer" ] || fail "no installer in $build/installer"
    programs=$WINEPREFIX/drive_c/Program\ Files/Orvane\ Riduridiz
    timeout 300 "$wine" "$installer" /S || fail "silent install failed"
    [ -f "$programs/OrvaneRiduridiz.exe" ] || fail "not installed into Program Files"
    menu=$(find "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu" -name 'Orvane Riduridiz.lnk' | head -n 1)
    [ -n "$menu" ] || fail "no Start-menu entry"
    echo "installed: $programs, Start menu: ${menu#$WINEPREFIX/}"
    # Started as a user starts it: none of the Qt variables the other cases
    # set. Wine's shader compiler cannot build Qt Quick's Direct3D shaders
    # and its prefix has no Windows fonts: the program must still draw
    # the whole window, with its plain texts in a UI font.
    unset WINEQT_QPA_FONTDIR WINEQT_QUICK_BACKEND WINEQSG_RENDER_LOOP
    start_program "$programs/OrvaneRiduridiz.exe"
    xwindow=$(xdotool search --onlyvisible --name "^$title\$" | head -n 1)
    [ -n "$xwindow" ] || fail "no X window for the program"
    sleep 1
    import -window "$xwindow" "$dir/screen.png" 2>/dev/null || fail "cannot grab the X window"
    check_picture "$dir/screen.png"
    check_labels "$dir/screen.png"
    close_program
    tr -d '\r' <"$dir/program.log" | grep -E 'software scene graph|plain text in the bundled font' || true
    [ "$(grep -c 'software scene graph:' "$dir/program.log")" -le 1 ] || fail "the renderer fallback was logged more than once"
    # The user's settings file, as the program writes it, must survive.
    mkdir -p "$(dirname "$settings")"
    echo '{"zentrel_code":"KEEP"}' >"$settings"
    uninstaller=$(ls "$programs"/Uninstall*.exe | head -n 1)
    [ -n "$uninstaller" ] || fail "no uninstaller"
    # NSIS's uninstaller runs a copy of itself from the temporary folder and
    # returns at once: wait for the folder and the menu entry to go.
    timeout 300 "$wine" "$uninstaller" /S || fail "silent uninstall failed"
    for _ in $(seq 300); do [ -e "$programs" ] || [ -e "$menu" ] || break; sleep 0.2; done
    [ -e "$programs" ] && { find "$programs"; fail "the uninstaller left files in Program Files"; }
    [ -f "$menu" ] && fail "the uninstaller left the Start-menu entry"
    grep -q KEEP "$settings" || fail "the uninstaller touched the user's settings file"
    rm -f "$settings"
    echo "uninstalled; settings file kept"
    ;;
  connect)
    relay=$4
    # The test PKI, with RSA keys as in the relay tests under Wine: its
    # crypt32 rejects a good ECDSA signature whose r or s is short.
    source "$(dirname "$0")/../../scripts/lib/test_pki.sh"
    make_test_pki "$dir/pki" rsa || fail "the test PKI could not be made"
    "$relay" --cert "$dir/pki/relay.pem" --key "$dir/pki/relay.key" --address 127.0.0.1 --port 0 --exit-after 120 \
      --fps 25 --start 01:02:00:00 >"$dir/relay.out" 2>&1 &
    relay_pid=$!
    for _ in $(seq 100); do grep -q '^listening on' "$dir/relay.out" && break; sleep 0.05; done
    port=$(sed -nE 's/^listening on .*:([0-9]+)$/\1/p' "$dir/relay.out")
    [ -n "$port" ] || { cat "$dir/relay.out"; fail "the relay did not start"; }

    # A private PulseAudio server with one stereo null sink; Wine's WASAPI
    # plays into it.
    source "$(dirname "$0")/../../scripts/lib/pulse.sh"
    start_private_pulse "$dir/pulse" "sink_name=stereo48 rate=48000 channels=2 channel_map=front-left,front-right format=float32le sink_properties=device.description=Stereo48" ||
      fail "private PulseAudio server did not start"
    pulse_pid=$PRIVATE_PULSE_PID

    # The saved device, channel 1 only: start-up opens the stream.
    mkdir -p "$(dirname "$settings")"
    printf '{\n  "device_name": "Stereo48 [Speaker]",\n  "channel_mask": 1,\n  "zentrel_code": "",\n  "gain": 1.0\n}\n' \
      >"$settings"
    install_folder "$dir/OrvaneRiduridiz"
    cp "$bin/riduridiz-program-probe.exe" "$dir/OrvaneRiduridiz/"
    SPDLOG_LEVEL=debug RIDURIDIZ_PROBE_STAY_OPEN=1 RIDURIDIZ_PROBE_REPORT=$(winpath "$dir/report") RIDURIDIZ_PROBE_RELAY_PORT=$port \
      RIDURIDIZ_PROBE_CA_FILE=$(winpath "$dir/pki/ca.pem") RIDURIDIZ_PROBE_CODE=dev1 \
      start_program "$dir/OrvaneRiduridiz/riduridiz-program-probe.exe"
    xwindow=$(xdotool search --onlyvisible --name "^$title\$" | head -n 1)
    [ -n "$xwindow" ] || fail "no X window for the program"
    parec --device=stereo48.monitor --format=float32le --rate=48000 --channels=2 --channel-map=front-left,front-right \
      --latency-msec=10 --raw >"$dir/monitor.raw" &
    parec_pid=$!
    sleep 1
    # Real input: type the code, then a click on Connect.
    xdotool mousemove --window "$xwindow" 200 25 click 1 sleep 0.3 type --delay 50 "dev1"
    sleep 0.5
    : >"$dir/monitor.raw"
    xdotool mousemove --window "$xwindow" 345 25 click 1
    for _ in $(seq 200); do grep -q '^accepted 1' "$dir/relay.out" && break; sleep 0.05; done
    grep -q '^accepted 1' "$dir/relay.out" ||
      { cat "$dir/relay.out"; grep -v '^ALSA' "$dir/program.log" | tail -n 20; fail "the relay saw no connection"; }
    # Long enough for 1.5 s of LTC even when Wine's audio path starts late.
    sleep 7
    kill "$parec_pid"; wait "$parec_pid" 2>/dev/null; parec_pid=
    close_program
    sed -i 's/\r$//' "$dir/report"  # a Windows text file
    cat "$dir/report"
    grep -qx 'relay_status 2' "$dir/report" || fail "the window did not show a live connection at the end"
    grep -qE '^timecode 01:02:0[0-9]:[0-9]{2}$' "$dir/report" || fail "the readout did not follow the relay"
    "$wine" "$bin/riduridiz-ltc-check.exe" "$(winpath "$dir/monitor.raw")" 2 48000 25 0x1 1 2 ||
      fail "the LTC on the sink is not the relay's timecode on channel 1 alone"
    ;;
  *)
    echo "unknown case $what"; exit 2 ;;
esac
rm -f "$settings"
echo "ok"
