#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the desktop
# integration: program, .desktop entry (valid) and the four icon sizes.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "FAIL: $*"; exit 1; }
[ -x "$prefix/bin/orvane-riduridiz" ] || fail "program not installed"
desktop="$prefix/share/applications/orvane-riduridiz.desktop"
[ -f "$desktop" ] || fail "no .desktop entry"
desktop-file-validate "$desktop" || fail ".desktop entry invalid"
grep -qx 'Exec=orvane-riduridiz' "$desktop" || fail "Exec line"
for n in 16 32 48 256; do
  icon="$prefix/share/icons/hicolor/${n}x${n}/apps/orvane-riduridiz.png"
  [ -f "$icon" ] || fail "no ${n} px icon"
  size=$(/usr/bin/identify -format '%wx%h' "$icon")
  [ "$size" = "${n}x${n}" ] || fail "icon $icon is $size"
done
echo "install layout ok"
