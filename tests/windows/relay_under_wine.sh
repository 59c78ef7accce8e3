#!/usr/bin/env bash
# The relay link of the Windows build: riduridiz-tool.exe connect, run by
# Wine, against the native riduridiz-relay on loopback, with a throwaway PKI
# made by certtool. The tool's output goes to a pipe or to a file, so the
# log lines must reach both.
#   relay_under_wine.sh WINE BIN_DIR RELAY live      (IPv4, output through a pipe)
#   relay_under_wine.sh WINE BIN_DIR RELAY ipv6      (::1, output into a file)
#   relay_under_wine.sh WINE BIN_DIR RELAY rejected  (three certificates the system must refuse)
#   relay_under_wine.sh WINE BIN_DIR RELAY bridge    (riduridiz-tool.exe bridge until Ctrl+C)
set -uo pipefail
wine=$1 bin=$2 relay=$3 what=$4

dir=$(mktemp -d "${TMPDIR:-/tmp}/riduridiz-wine-relay-XXXXXX")
relay_pid=
cleanup() {
  [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null && wait "$relay_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }
winpath() { echo "Z:${1//\//\\}"; }

# CA, an unknown CA, and leaf certificates: the relay's, one from the
# unknown CA, one for another host name, one for client authentication only.
# RSA keys: Wine's crypt32 rejects a good ECDSA signature whose r or s is
# shorter than the curve (about one certificate set in a hundred), which
# Windows does not (riduridiz_windows_ecdsa_tests shows it on a fixed pair).
source "$(dirname "$0")/../../scripts/lib/test_pki.sh"
make_test_pki "$dir/pki" rsa || fail "the test PKI could not be made"

# Starts the relay with certificate NAME on ADDRESS; sets port.
start_relay() { # name address extra-args...
  local name=$1 address=$2; shift 2
  : >"$dir/relay.out"
  "$relay" --cert "$dir/pki/$name.pem" --key "$dir/pki/$name.key" --address "$address" --port 0 --exit-after 60 "$@" \
    >"$dir/relay.out" 2>&1 &
  relay_pid=$!
  for _ in $(seq 100); do grep -q '^listening on' "$dir/relay.out" && break; sleep 0.05; done
  port=$(sed -nE 's/^listening on .*:([0-9]+)$/\1/p' "$dir/relay.out")
  [ -n "$port" ] || { cat "$dir/relay.out"; echo "the relay did not start"; return 1; }
}
stop_relay() { kill "$relay_pid" 2>/dev/null; wait "$relay_pid" 2>/dev/null; relay_pid=; }

# riduridiz-tool.exe connect CODE to the relay at ADDRESS, trusting CA_FILE.
connect_args() { # code address [ca-file]
  echo connect; echo "$1"; echo --seconds; echo 20; echo --relay-domain; echo relay.test
  echo --port; echo "$port"; echo --ca-file; winpath "${3:-$dir/pki/ca.pem}"; echo --resolve; echo "$1.relay.test:$2"
}

# A good connection that the relay closes after CLOSE_AFTER seconds: status
# lines, live timecode, the log lines, and probes at about 20 a second.
check_connection() { # output-file code
  local out=$1 code=$2
  grep -qx 'status 2' "$out" || fail "never connected"
  grep -q " info OrvaneRiduridiz::quic: connected to $code.relay.test\$" "$out" || fail "no 'connected to' log line"
  [ "$(grep -cE '^timecode 01:02:0[0-9]:[0-9]{2} fps=25$' "$out")" -ge 5 ] || fail "fewer than 5 timecodes"
  grep -q ' warning OrvaneRiduridiz::quic: datagram loop ended: read_datagram: closed by peer: bye$' "$out" ||
    fail "no 'datagram loop ended' log line"
  [ "$(grep '^status' "$out" | tail -n 1)" = "status 0" ] && [ "$(grep -c '^status 0$' "$out")" -eq 2 ] ||
    fail "the last status is not 0"
  grep -q "^accepted 1 from $3\$" "$dir/relay.out" || fail "the relay did not see a client from $3"
  # The client's 8 µs ticks in the probes the relay saw: their spacing.
  local probes
  probes=$(sed -nE 's/^probe 1 ticks=([0-9]+) best=([0-9]+)$/\1 \2/p' "$dir/relay.out")
  awk -v close_after="$4" '
    NR == 1 { first = $1; if ($2 != 0) { print "first probe carries " $2; bad = 1 } }
    { last = $1; n = NR }
    END {
      if (n < 2) { print "only " n " probes"; exit 1 }
      span = (last - first + 16777216) % 16777216 * 8 / 1000
      mean = span / (n - 1)
      printf "%d probes, every %.1f ms on average\n", n, mean
      if (mean < 40 || mean > 60) bad = 1
      if (n < close_after * 20 * 0.7) { print "too few probes"; bad = 1 }
      exit bad
    }' <<<"$probes" || fail "probes not about every 50 ms"
}

case $what in
  live)
    start_relay relay 127.0.0.1 --close-after 1.5 --start 01:02:00:00 || fail "no relay"
    mapfile -t args < <(connect_args tool 127.0.0.1)
    # Through a pipe: what a CI log or `| tee` sees. (Windows text output
    # ends lines with CR LF.)
    "$wine" "$bin/riduridiz-tool.exe" "${args[@]}" 2>&1 | tr -d '\r' >"$dir/tool.out"
    rc=${PIPESTATUS[0]}
    cat "$dir/tool.out"
    [ "$rc" -eq 0 ] || fail "exit status $rc"
    check_connection "$dir/tool.out" tool 127.0.0.1 1.5
    ;;
  ipv6)
    # A host without IPv6 on loopback skips this case (ctest's SKIP_RETURN_CODE).
    start_relay relay ::1 --close-after 1.5 --start 01:02:00:00 || { echo "no IPv6 loopback here"; exit 77; }
    mapfile -t args < <(connect_args v6 ::1)
    # Straight into a file.
    "$wine" "$bin/riduridiz-tool.exe" "${args[@]}" >"$dir/tool.raw" 2>&1
    rc=$?
    tr -d '\r' <"$dir/tool.raw" >"$dir/tool.out"
    cat "$dir/tool.out"
    [ "$rc" -eq 0 ] || fail "exit status $rc"
    check_connection "$dir/tool.out" v6 ::1 1.5
    ;;
  rejected)
    for entry in "stranger:the certificate's issuer is not trusted" \
                 "other:the name in the certificate does not match the relay host name" \
                 "client:the certificate's purpose is not server authentication"; do
      name=${entry%%:*} reason=${entry#*:}
      echo "--- $name"
      start_relay "$name" 127.0.0.1 || fail "no relay"
      mapfile -t args < <(connect_args pki 127.0.0.1)
      "$wine" "$bin/riduridiz-tool.exe" "${args[@]}" >"$dir/tool.raw" 2>&1
      rc=$?
      stop_relay
      tr -d '\r' <"$dir/tool.raw" >"$dir/tool.out"
      cat "$dir/tool.out"
      [ "$rc" -eq 1 ] || fail "$name: exit status $rc, not 1"
      grep -q " warning OrvaneRiduridiz::quic: connect failed: invalid peer certificate: $reason\$" "$dir/tool.out" ||
        fail "$name: no 'connect failed' line with the reason"
      [ "$(grep '^status' "$dir/tool.out" | tr '\n' ' ')" = "status 0 status 1 status 3 " ] ||
        [ "$(grep '^status' "$dir/tool.out" | tr '\n' ' ')" = "status 0 status 3 " ] ||
        fail "$name: status lines are not 0, (1,) 3"
      ! grep -q '^timecode' "$dir/tool.out" || fail "$name: timecode despite the refusal"
    done
    # A CA file that cannot be read: no client configuration, status 3, no
    # log line at INFO or above, the reason at DEBUG.
    echo "--- missing CA file"
    port=9
    mapfile -t args < <(connect_args pki 127.0.0.1 "$dir/missing-ca.pem")
    for filter in info debug; do
      SPDLOG_LEVEL=$filter "$wine" "$bin/riduridiz-tool.exe" "${args[@]}" >"$dir/tool.raw" 2>&1
      rc=$?
      tr -d '\r' <"$dir/tool.raw" >"$dir/tool.out"
      cat "$dir/tool.out"
      [ "$rc" -eq 1 ] || fail "missing CA file: exit status $rc, not 1"
      grep -qx 'status 3' "$dir/tool.out" || fail "missing CA file: no 'status 3'"
      logged=$(grep -c ' OrvaneRiduridiz::quic: ' "$dir/tool.out")
      if [ $filter = info ]; then
        [ "$logged" -eq 0 ] || fail "missing CA file: a log line at INFO"
      else
        [ "$logged" -eq 1 ] && grep -q ' debug OrvaneRiduridiz::quic: client configuration failed: cannot load CA file ' \
          "$dir/tool.out" || fail "missing CA file: no DEBUG line with the reason"
      fi
    done
    ;;
  bridge)
    # Bad arguments: one line on stderr, status 2.
    "$wine" "$bin/riduridiz-tool.exe" bridge --gain 2 >"$dir/tool.raw" 2>"$dir/tool.err"
    rc=$?
    [ "$rc" -eq 2 ] || fail "bridge with bad arguments: exit status $rc, not 2"
    [ "$(tr -d '\r' <"$dir/tool.err")" = "riduridiz-tool bridge: --gain must be a number from 0 to 1, not '2'" ] ||
      { cat "$dir/tool.err"; fail "bridge with bad arguments: not the one error line"; }
    # Against the relay, with a device that does not exist (the link does not
    # depend on the output): it connects, and Ctrl+C (SIGINT, which Wine hands
    # to the console control handlers) ends it with status 0.
    start_relay relay 127.0.0.1 --start 01:02:00:00 || fail "no relay"
    "$wine" "$bin/riduridiz-tool.exe" bridge bridge --device "No Such Output" --status-every 1 \
      --relay-domain relay.test --port "$port" --ca-file "$(winpath "$dir/pki/ca.pem")" \
      --resolve bridge.relay.test:127.0.0.1 >"$dir/tool.raw" 2>"$dir/tool.err" &
    tool_pid=$!
    for _ in $(seq 600); do
      tr -d '\r' <"$dir/tool.raw" | grep -q '^timecode 01:02:0' && break
      kill -0 "$tool_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -INT "$tool_pid"
    rc=
    for _ in $(seq 100); do kill -0 "$tool_pid" 2>/dev/null || { wait "$tool_pid"; rc=$?; break; }; sleep 0.1; done
    [ -n "$rc" ] || { kill -KILL "$tool_pid"; fail "bridge still running 10 s after Ctrl+C"; }
    tr -d '\r' <"$dir/tool.raw" >"$dir/tool.out"
    cat "$dir/tool.out"
    [ "$rc" -eq 0 ] || { tr -d '\r' <"$dir/tool.err"; fail "bridge: exit status $rc after Ctrl+C"; }
    [ "$(head -n 1 "$dir/tool.out")" = "output failed: device not found: No Such Output" ] || fail "no output line first"
    grep -qx 'connecting' "$dir/tool.out" || fail "no 'connecting'"
    grep -qx 'connected to bridge.relay.test' "$dir/tool.out" || fail "no 'connected to'"
    grep -qE '^timecode 01:02:0[0-9]:[0-9]{2} fps=25 offset=([+-][0-9]+\.[0-9]{2} ms|none) jumps=[0-9]+ silences=[0-9]+ lost=[0-9]+ jitter=[0-9]+\.[0-9]{2} ms$' "$dir/tool.out" ||
      fail "no timecode line"
    ;;
  *)
    echo "unknown case $what"; exit 2 ;;
esac
echo "passed"
