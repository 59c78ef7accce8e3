#!/usr/bin/env bash
# Draws the application icon: a dark rounded tile with a green LTC square
# wave over a thin baseline. Writes riduridiz-{16,32,48,256}.png (32-bit
# RGBA, each drawn at its own size) and, with icotool, riduridiz.ico holding
# all four (the 256 px image stored as PNG).
#   packaging/icons/make-icons.sh OUT_DIR
# Needs ImageMagick's convert and icoutils' icotool.
set -euo pipefail
out=${1:?usage: make-icons.sh OUT_DIR}
mkdir -p "$out"
convert=${CONVERT:-/usr/bin/convert}

draw() {
  local n=$1 s
  s=$(awk -v n="$n" 'BEGIN { printf "%.4f", n / 256 }')
  # Coordinates are laid out on a 256 grid and scaled.
  local p
  p() { awk -v s="$s" -v v="$1" 'BEGIN { printf "%.2f", v * s }'; }
  local r=$(p 44) m=$(p 8) e=$(p 247) w
  w=$(awk -v n="$n" 'BEGIN { v = n * 13 / 256; if (v < 1.2) v = 1.2; printf "%.2f", v }')
  # The square wave: bits of a timecode word, wide and narrow cells.
  local wave="" i
  local xs=(36 36 84 84 116 116 140 140 188 188 220)
  local ys=(168 88 88 168 168 88 88 168 168 88 88)
  for ((i = 1; i < ${#xs[@]}; i++)); do
    wave+="line $(p "${xs[$i-1]}"),$(p "${ys[$i-1]}") $(p "${xs[$i]}"),$(p "${ys[$i]}") "
  done
  "$convert" -size "${n}x${n}" xc:none \
    -fill '#1d232b' -stroke '#39424d' -strokewidth "$(awk -v n="$n" 'BEGIN { v = n / 64; if (v < 1) v = 1; print v }')" \
    -draw "roundrectangle $m,$m $e,$e $r,$r" \
    -fill none -stroke '#2f7d4a' -strokewidth "$(awk -v w="$w" 'BEGIN { printf "%.2f", w / 3 }')" \
    -draw "line $(p 36),$(p 204) $(p 220),$(p 204)" \
    -stroke '#43e07a' -strokewidth "$w" \
    -draw "stroke-linecap square $wave" \
    "PNG32:$out/riduridiz-$n.png"
}

for n in 16 32 48 256; do draw "$n"; done
icotool -c -o "$out/riduridiz.ico" \
  "$out/riduridiz-16.png" "$out/riduridiz-32.png" "$out/riduridiz-48.png" --raw="$out/riduridiz-256.png"
