#!/usr/bin/env bash
# Every relative link of README.md and of the Markdown under docs/ leads to
# a file that exists, and a link's #anchor to a heading of that file (as
# GitHub names them: lower case, blanks to hyphens, other punctuation gone).
#   docs_links_test.sh SOURCE_DIR
set -uo pipefail
root=$1

# The anchors of a Markdown file's headings, one a line.
anchors() { # file
  sed -n 's/^#\{1,6\} \(.*\)$/\1/p' "$1" |
    tr '[:upper:]' '[:lower:]' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}

broken=0
checked=0
while IFS= read -r page; do
  dir=$(dirname "$page")
  # Links outside code: [text](target), the target up to ')' or a blank.
  while IFS= read -r target; do
    case $target in
      http://* | https://* | mailto:*) continue ;;
    esac
    file=${target%%#*} anchor=
    [ "$file" != "$target" ] && anchor=${target#*#}
    path=$page
    [ -n "$file" ] && path=$dir/$file
    checked=$((checked + 1))
    if [ ! -e "$path" ]; then
      echo "${page#"$root"/}: link to a missing file: $target"
      broken=1
    elif [ -n "$anchor" ] && ! anchors "$path" | grep -qxF "$anchor"; then
      echo "${page#"$root"/}: no heading for #$anchor in ${path#"$root"/}"
      broken=1
    fi
  done < <(sed '/^```/,/^```/d' "$page" | grep -o '\](\([^) ]*\))' | sed 's/^](//; s/)$//')
done < <({ echo "$root/README.md"; find "$root/docs" -name '*.md'; } | sort)
[ $checked -gt 0 ] || { echo "no links found"; exit 1; }
echo "$checked links checked"
exit $broken
