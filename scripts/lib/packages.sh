# Installing Debian packages for the scripts. Source it.

# install_packages WHO PACKAGE...: installs the packages that are missing,
# as root through apt-get; does nothing (and needs no network) when all are
# there. WHO names the caller in its messages. Returns non-zero on failure.
install_packages() {
  local who=$1 missing=() p
  shift
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "$who: missing packages (${missing[*]}); run as root" >&2
    return 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends \
      "${missing[@]}" || { echo "$who: installing ${missing[*]} failed" >&2; return 1; }
}
