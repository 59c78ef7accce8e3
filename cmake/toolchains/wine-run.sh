#!/usr/bin/env bash
# Runs one Windows test program under Wine (the Windows build's test
# emulator). When Wine itself loses its server connection ("wine client
# error: ... Connection reset by peer", seen about once in a few hundred
# starts on a busy machine), the program never ran: it is started once
# more, and the line below says so. Every failure of the program itself
# passes through unchanged.
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
err=$(mktemp)
trap 'rm -f "$err"' EXIT
for attempt in 1 2; do
  "$wine" "$@" 2> >(tee "$err" >&2)
  status=$?
  if [ "$status" -ne 0 ] && [ "$attempt" -eq 1 ]; then
    sleep 0.2  # lets tee write out the last of the error output
    if grep -q '^wine client error' "$err"; then
      echo "wine-run: Wine lost its server connection before the program ran; starting it again" >&2
      continue
    fi
  fi
  exit "$status"
done
