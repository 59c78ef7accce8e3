#!/usr/bin/env bash
# The Debian package as a user meets it (as root; it installs into /usr):
#   deb_test.sh PACKAGE.deb
# lintian reports no errors and nothing about manual pages; the manual
# pages of the program and its tool are in the package; the metainfo and
# the desktop entry validate; `apt-get install ./PACKAGE.deb` installs it
# with its dependencies; the installed program starts under Xvfb and draws
# its window (the Linux window's background and readout colours in a grab
# of it); `apt-get remove` takes the program away and leaves the user's
# settings file.
set -uo pipefail
deb=$(realpath "$1")
fail() { echo "FAIL: $*"; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "must run as root (it installs the package)"
dir=$(mktemp -d "${TMPDIR:-/tmp}/riduridiz-deb-XXXXXX")
xvfb_pid=
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  dpkg -s orvane-riduridiz >/dev/null 2>&1 && apt-get remove -y -qq orvane-riduridiz >/dev/null 2>&1
  rm -rf "$dir"
}
trap cleanup EXIT

echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Architecture Depends | sed 's/^/  /'

# lintian: its whole report, and no error.
lintian --tag-display-limit 0 "$deb" >"$dir/lintian.out" 2>&1
lintian_rc=$?
cat "$dir/lintian.out"
grep -q '^E: ' "$dir/lintian.out" && fail "lintian reports errors"
[ "$lintian_rc" -le 1 ] || fail "lintian did not run (status $lintian_rc)"
# A program without its page (no-manual-page) or a page man cannot read.
grep -E '^[EWI]: .*(manual-page|manpage|groff-message|whatis)' "$dir/lintian.out" &&
  fail "lintian reports on the manual pages"
# The listing whole first: grep -q leaving early would break dpkg-deb's pipe.
dpkg-deb -c "$deb" >"$dir/contents" || fail "dpkg-deb cannot list the package"
for page in orvane-riduridiz riduridiz-tool; do
  grep -q " \./usr/share/man/man1/$page\.1\.gz$" "$dir/contents" || fail "no manual page for $page"
done
echo "lintian: $(grep -c '^E: ' "$dir/lintian.out") errors, $(grep -c '^W: ' "$dir/lintian.out") warnings"

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$dir/install.log" 2>&1 ||
  { cat "$dir/install.log"; fail "apt-get install ./$(basename "$deb")"; }
[ -x /usr/bin/orvane-riduridiz ] && [ -x /usr/bin/riduridiz-tool ] || fail "program or tool not in /usr/bin"
metainfo=/usr/share/metainfo/com.orvane.riduridiz.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "the metainfo does not validate"
desktop-file-validate /usr/share/applications/orvane-riduridiz.desktop || fail "the desktop entry does not validate"
[ -f /lib/systemd/system/riduridiz-bridge@.service ] || fail "no bridge unit"
echo "installed: $(dpkg -L orvane-riduridiz | grep -cv '/$') paths"

# The user's settings, written before the program starts.
home=$dir/home
mkdir -p "$home/config/OrvaneRiduridiz" "$home/runtime"
chmod 700 "$home/runtime"
settings=$home/config/OrvaneRiduridiz/settings.json
echo '{"zentrel_code":"KEEP"}' >"$settings"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
[ -s "$dir/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(cat "$dir/display")
XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime QT_QPA_PLATFORM=xcb \
  /usr/bin/orvane-riduridiz >"$dir/program.log" 2>&1 &
program_pid=$!
window=
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name '^Orvane Riduridiz$' 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  kill -0 "$program_pid" 2>/dev/null || { cat "$dir/program.log"; fail "the installed program exited"; }
  sleep 0.1
done
[ -n "$window" ] || { cat "$dir/program.log"; fail "no window from the installed program"; }
sleep 1
import -window "$window" "$dir/window.png" 2>/dev/null || fail "cannot grab the window"
histogram=$(convert "$dir/window.png" -alpha off -format %c histogram:info:-)
pixels=$(identify -format '%[fx:w*h]' "$dir/window.png")
share() { local n; n=$(grep -i "#$1" <<<"$histogram" | head -n 1 | sed -E 's/^ *([0-9]+):.*/\1/'); echo $(( ${n:-0} * 100 / pixels )); }
echo "window: $(identify -format '%wx%h' "$dir/window.png"), background $(share 1C1C1C) %, readout grey $(share C8C8C8) %"
[ "$(share 1C1C1C)" -ge 40 ] && [ "$(share C8C8C8)" -ge 2 ] || fail "the window is not drawn"
kill "$program_pid"
wait "$program_pid"
echo "program: exit status $? after SIGTERM"
program_pid=

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq orvane-riduridiz >"$dir/remove.log" 2>&1 ||
  { cat "$dir/remove.log"; fail "apt-get remove"; }
[ -e /usr/bin/orvane-riduridiz ] && fail "the program is still installed"
grep -q KEEP "$settings" || fail "the user's settings file did not survive the removal"
echo "removed; the user's settings file kept"
