# Shared by scripts/test-windows and scripts/test.d/windows.sh: what the
# Windows build (mingw-w64, tests under Wine) needs. Source it; every
# function returns non-zero on failure and prints why.

WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 icoutils imagemagick
  googletest libasio-dev nlohmann-json3-dev libspdlog-dev libfmt-dev
  pulseaudio pulseaudio-utils
  # The Windows program: its Qt tools run on the build machine; the
  # installer; the window under Xvfb with real input.
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-shadertools-dev
  nsis xvfb xauth x11-apps xdotool fonts-dejavu-core fonts-wine
)

# Installs the packages above that are missing (as root, through apt-get).
windows_install_packages() {
  local missing=() p
  for p in "${WINDOWS_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "test-windows: missing packages (${missing[*]}); run as root" >&2
    return 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends \
      "${missing[@]}"
}

# Unpacks libltc's upstream source from Debian's source package into
# DIR/libltc (once). The deb-src entries are made at run time from the
# machine's own apt sources, in a private apt state under DIR/apt.
windows_fetch_libltc() {
  local dir
  dir=$(realpath -m "$1")
  [ -f "$dir/libltc/src/ltc.c" ] && return 0
  local apt=$dir/apt
  rm -rf "$apt" "$dir/libltc"
  mkdir -p "$apt/lists/partial" "$apt/sources.list.d" "$apt/download"
  : >"$apt/sources.list"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$apt/sources.list.d/$(basename "$f")"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -nE 's/^deb[[:space:]]+/deb-src /p' "$f" >>"$apt/sources.list"
  done
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
              -o "Dir::State::Lists=$apt/lists" -o APT::Get::List-Cleanup=0 -o APT::Sandbox::User=root)
  if ! apt-get "${opts[@]}" -qq update; then
    echo "test-windows: apt-get update of the source entries failed" >&2
    return 1
  fi
  # Only the upstream tarball is needed; a missing Debian diff is not an error here.
  (cd "$apt/download" && apt-get "${opts[@]}" -qq source --download-only libltc) ||
    echo "test-windows: apt-get source reported an error; using the upstream tarball if it arrived" >&2
  local tarball
  tarball=$(ls "$apt/download"/libltc_*.orig.tar.* 2>/dev/null | head -n 1)
  if [ -z "$tarball" ]; then
    echo "test-windows: libltc's source tarball could not be fetched" >&2
    return 1
  fi
  mkdir -p "$dir/libltc" && tar -xf "$tarball" -C "$dir/libltc" --strip-components=1 &&
    [ -f "$dir/libltc/src/ltc.c" ] && rm -rf "$apt/lists"
}

# Unpacks the project's prebuilt Qt for Windows (Qt 6.4.2, mingw-w64) from
# ../shared/qt6-mingw64.tar.xz beside the repository into DIR/qt6-mingw64
# (once per archive: a changed archive is unpacked again). Nothing to do
# when RIDURIDIZ_QT_WINDOWS_PREFIX names a Qt prefix of one's own.
windows_unpack_qt() {
  [ -n "${RIDURIDIZ_QT_WINDOWS_PREFIX:-}" ] && return 0
  local dir archive stamp
  dir=$(realpath -m "$1")
  archive=$(realpath -m "$PWD/../shared/qt6-mingw64.tar.xz")
  if [ ! -f "$archive" ]; then
    echo "test-windows: $archive is missing (Qt for Windows; or pass RIDURIDIZ_QT_WINDOWS_PREFIX)" >&2
    return 1
  fi
  stamp=$(stat -c '%s %Y' "$archive")
  [ -f "$dir/qt6-mingw64/lib/cmake/Qt6/Qt6Config.cmake" ] && [ "$(cat "$dir/qt6-mingw64.stamp" 2>/dev/null)" = "$stamp" ] &&
    return 0
  rm -rf "$dir/qt6-mingw64" && mkdir -p "$dir" && tar -xJf "$archive" -C "$dir" &&
    [ -f "$dir/qt6-mingw64/lib/cmake/Qt6/Qt6Config.cmake" ] && echo "$stamp" >"$dir/qt6-mingw64.stamp"
}

# Creates the Wine prefix DIR/wine-prefix (once) and starts a persistent
# wineserver for it. Exports the Wine variables for everything after.
windows_start_wine() {
  local dir=$1
  export WINEPREFIX=$PWD/$dir/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export WINESERVER=/usr/lib/wine/wineserver
  local wine=/usr/lib/wine/wine64
  mkdir -p "$(dirname "$WINEPREFIX")"
  "$WINESERVER" -p
  # Create the prefix, or boot the existing one. Either way Wine's services
  # start here, detached from any pipe: started by the first test instead,
  # they would hold its output pipe open (and gtest's test discovery with it).
  local boot=()
  [ -f "$WINEPREFIX/system.reg" ] || boot=(-i)
  "$wine" wineboot "${boot[@]}" </dev/null >/dev/null 2>&1 ||
    { echo "test-windows: wineboot failed" >&2; return 1; }
}

windows_stop_wine() {
  [ -n "${WINEPREFIX:-}" ] && /usr/lib/wine/wineserver -k 2>/dev/null
  return 0
}

# The cmake arguments of the Windows build; DIR is its dependency folder.
windows_cmake_args() {
  local dir=$1
  echo "-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/toolchains/mingw-w64-x86_64.cmake"
  echo "-DCMAKE_BUILD_TYPE=Release"
  echo "-DRIDURIDIZ_QT_WINDOWS_PREFIX=${RIDURIDIZ_QT_WINDOWS_PREFIX:-$PWD/$dir/qt6-mingw64}"
  echo "-DRIDURIDIZ_LTC_SOURCE_DIR=$PWD/$dir/libltc"
}
