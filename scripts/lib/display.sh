# A virtual X server (Xvfb) on a free display number, which Xvfb picks
# itself (-displayfd), never a fixed one that another server may hold.

# start_virtual_display WIDTHxHEIGHTxDEPTH: starts Xvfb, exports DISPLAY and
# sets VIRTUAL_DISPLAY_PID; status 1, with a line on stderr, when it does
# not come up within 10 s.
start_virtual_display() {
  local file
  file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$file" 2>/dev/null </dev/null &
  VIRTUAL_DISPLAY_PID=$!
  for _ in $(seq 100); do [ -s "$file" ] && break; sleep 0.1; done
  if ! [ -s "$file" ]; then
    rm -f "$file"
    kill "$VIRTUAL_DISPLAY_PID" 2>/dev/null
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=:$(cat "$file")
  rm -f "$file"
}
