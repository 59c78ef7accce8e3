#!/usr/bin/env bash
# The throwaway PKI of the tests and the demo, made by certtool. Source it
# and call make_test_pki, or run it (the C++ test support does):
#   test_pki.sh DIR KEY_TYPE [DAYS]
# KEY_TYPE is ecdsa (P-256) or rsa (2048 bits); DAYS defaults to 2. DIR gets:
#   ca.pem / ca.key                the CA the client trusts ("Riduridiz Test CA")
#   relay.pem / relay.key          "*.relay.test", server authentication, signed by ca
#   stranger.pem / stranger.key    "*.relay.test", signed by stranger-ca.pem (trusted by nobody)
#   other.pem / other.key          "*.other.test", signed by ca
#   client.pem / client.key        "*.relay.test", client authentication only, signed by ca
# Returns non-zero and prints certtool's error when a step fails.

make_test_pki() {
  local dir=$1 key_type=$2 days=${3:-2} key_args
  case $key_type in
    ecdsa) key_args=(--key-type=ecdsa --curve=secp256r1) ;;
    rsa) key_args=(--key-type=rsa --bits=2048) ;;
    *) echo "make_test_pki: unknown key type '$key_type' (ecdsa or rsa)" >&2; return 2 ;;
  esac
  mkdir -p "$dir" || return 1
  _pki_certtool() {
    certtool "$@" >/dev/null 2>"$dir/certtool.err" || { cat "$dir/certtool.err" >&2; echo "certtool $* failed" >&2; return 1; }
  }
  _pki_template() { # name cn [dns] role...
    local name=$1 cn=$2; shift 2
    { printf 'cn = "%s"\n' "$cn"; for line in "$@"; do printf '%s\n' "$line"; done
      printf 'expiration_days = %s\n' "$days"; } >"$dir/$name.tmpl"
  }
  _pki_template ca "Riduridiz Test CA" ca cert_signing_key
  _pki_template stranger-ca "Unknown Test CA" ca cert_signing_key
  _pki_template relay relay.test 'dns_name = "*.relay.test"' tls_www_server signing_key
  _pki_template client relay.test 'dns_name = "*.relay.test"' tls_www_client signing_key
  _pki_template other other.test 'dns_name = "*.other.test"' tls_www_server signing_key
  local name
  for name in ca stranger-ca relay stranger other client; do
    _pki_certtool --generate-privkey "${key_args[@]}" --outfile "$dir/$name.key" || return 1
  done
  for name in ca stranger-ca; do
    _pki_certtool --generate-self-signed --load-privkey "$dir/$name.key" --template "$dir/$name.tmpl" \
      --outfile "$dir/$name.pem" || return 1
  done
  _pki_leaf() { # name template ca
    _pki_certtool --generate-certificate --load-privkey "$dir/$1.key" --load-ca-certificate "$dir/$3.pem" \
      --load-ca-privkey "$dir/$3.key" --template "$dir/$2.tmpl" --outfile "$dir/$1.pem"
  }
  _pki_leaf relay relay ca && _pki_leaf stranger relay stranger-ca && _pki_leaf other other ca &&
    _pki_leaf client client ca || return 1
  rm -f "$dir"/*.tmpl "$dir/certtool.err"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  [ $# -ge 2 ] || { echo "usage: test_pki.sh DIR ecdsa|rsa [DAYS]" >&2; exit 2; }
  make_test_pki "$@"
fi
