#!/usr/bin/env bash
# The README's map ("Where things are") names every folder under src/,
# tools/, tests/ and scripts/, two levels down: a folder has a line of its
# own ("src/audio/ ...") or is named ("pulse/") on an ancestor's line; a
# folder of tests/ that mirrors one of src/, tools/ or the top (tests/audio/,
# tests/tools/, tests/ui/) is named by the map's "mirrors".
#   readme_map_test.sh SOURCE_DIR
set -uo pipefail
root=$1
map=$(sed -n '/^## Where things are/,/^Dependencies/p' "$root/README.md" | sed -n '/^```$/,/^```$/p')
[ -n "$map" ] || { echo "no map in README.md"; exit 1; }

# The line that a folder's own entry starts with, if any, and the text of
# its parent's entry with the continuation lines that follow it.
entry() { # path/
  awk -v p="$1" '
    index($0, p) == 1 { on = 1; print; next }
    on && /^ / { print; next }
    { on = 0 }' <<<"$map"
}

missing=0
for top in src tools tests scripts; do
  while IFS= read -r dir; do
    rel=${dir#"$root"/}
    [ -n "$(entry "$rel/")" ] && continue
    if [ "$top" = tests ] && grep -q '^tests/ .*mirrors' <<<"$map"; then
      mirrored=${rel#tests/}
      [ -d "$root/src/$mirrored" ] || [ -d "$root/tools/$mirrored" ] || [ -d "$root/$mirrored" ] && continue
    fi
    name=${rel##*/} parent=${rel%/*} named=0
    while [ "$parent" != "$rel" ] && [ $named -eq 0 ]; do
      entry "$parent/" | grep -q "$name/" && named=1
      [ "$parent" = "${parent%/*}" ] && break
      parent=${parent%/*}
    done
    [ $named -eq 1 ] && continue
    echo "missing from the README's map: $rel/"
    missing=1
  done < <(find "$root/$top" -mindepth 1 -maxdepth 2 -type d | sort)
done
exit $missing
