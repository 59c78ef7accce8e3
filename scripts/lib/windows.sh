# Shared by scripts/test-windows and scripts/test: what the Windows build
# (mingw-w64, tests under Wine) needs. Source it; every function returns
# non-zero on failure and prints why.
source "$(dirname "${BASH_SOURCE[0]}")/packages.sh"
source "$(dirname "${BASH_SOURCE[0]}")/display.sh"

WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 icoutils imagemagick
  googletest libasio-dev libspdlog-dev libfmt-dev
  pulseaudio pulseaudio-utils
  # The Windows program: its Qt tools run on the build machine; the
  # installer; the window under Xvfb with real input.
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-shadertools-dev
  nsis xvfb xauth x11-apps xdotool fonts-dejavu-core fonts-wine
)

# Installs the packages above that are missing (as root, through apt-get).
windows_install_packages() { install_packages test-windows "${WINDOWS_PACKAGES[@]}"; }

# Unpacks libltc's upstream source from Debian's source package into
# DIR/libltc (once). The deb-src entries are made at run time from the
# machine's own apt sources, in a private apt state under DIR/apt.
windows_fetch_libltc() {
  local dir
  dir=$(realpath -m "$1")
  [ -f "$dir/libltc/src/ltc.c" ] && return 0
  local apt=$dir/apt
  rm -rf "$apt" "$dir/libltc"
  mkdir -p "$apt/download"
  local opts
  mapfile -t opts < <(windows_quic_apt_options "$apt")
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

# Starts an X server (Xvfb) for the whole Windows stage and exports DISPLAY,
# unless one is set. Wine's desktop process takes its display driver when a
# Wine program first needs it and outlives that program for a while: with
# a display from the start, a window that a later test opens always has X.
windows_start_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  start_virtual_display 1024x768x24 || { echo "test-windows: no X server" >&2; return 1; }
  WINDOWS_XVFB_PID=$VIRTUAL_DISPLAY_PID
}

windows_stop_wine() {
  [ -n "${WINEPREFIX:-}" ] && /usr/lib/wine/wineserver -k 2>/dev/null
  [ -n "${WINDOWS_XVFB_PID:-}" ] && kill "$WINDOWS_XVFB_PID" 2>/dev/null && unset DISPLAY WINDOWS_XVFB_PID
  return 0
}

# Everything the Windows stage needs before `cmake --preset windows`:
# packages, libltc's source, the QUIC libraries, the native relay, Qt, an X
# server and the Wine prefix (folder BUILD/wine-prefix).
windows_prepare() { # deps-dir build-dir
  windows_install_packages && windows_fetch_libltc "$1" && windows_build_quic_deps "$1" &&
    windows_build_native_relay && windows_unpack_qt "$1" && windows_start_display &&
    windows_start_wine "$2"
}

# Configure arguments beyond the preset's: a Qt for Windows of one's own
# (RIDURIDIZ_QT_WINDOWS_PREFIX), one a line.
windows_configure_overrides() {
  [ -n "${RIDURIDIZ_QT_WINDOWS_PREFIX:-}" ] && echo "-DRIDURIDIZ_QT_WINDOWS_PREFIX=$RIDURIDIZ_QT_WINDOWS_PREFIX"
  return 0
}

# --- QUIC and TLS for the relay link -------------------------------------
# nettle (with GMP), GnuTLS and ngtcp2 + ngtcp2_crypto_gnutls, static, for
# mingw-w64 (posix), built from Debian's source packages into DIR/quic.
# The versions are those of the Linux -dev packages when installed (both
# builds then run the same code), else the archive's. A finished prefix is
# reused while its versions and these functions are unchanged.
WINDOWS_QUIC_SOURCES=(gmp:libgmp-dev nettle:nettle-dev gnutls28:libgnutls28-dev ngtcp2:libngtcp2-dev)
# Finished prefixes shared beside the checkout (../shared/windows-cache), as
# quic-<key hash>.tar.xz; RIDURIDIZ_WINDOWS_SHARED_CACHE points elsewhere.
WINDOWS_SHARED_CACHE=$(realpath -m "$(dirname "${BASH_SOURCE[0]}")/../../../shared/windows-cache")
# (gnutls-bin: certtool, for the relay tests' certificates)
WINDOWS_QUIC_TOOLS=(autoconf automake libtool autopoint gettext dpkg-dev pkgconf make xz-utils cmake ninja-build m4
                    gnutls-bin)

# Private apt state with deb-src entries made from the machine's own apt
# sources; prints the apt-get options that select it.
windows_quic_apt_options() {
  local apt=$1 f
  mkdir -p "$apt/lists/partial" "$apt/sources.list.d"
  : >"$apt/sources.list"
  rm -f "$apt/sources.list.d/"*
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$apt/sources.list.d/$(basename "$f")"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -nE 's/^deb[[:space:]]+/deb-src /p' "$f" >>"$apt/sources.list"
  done
  printf '%s\n' -o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d" \
    -o "Dir::State::Lists=$apt/lists" -o APT::Get::List-Cleanup=0 -o APT::Sandbox::User=root
}

# Fetches SRC (=VERSION) and unpacks it into DIR with Debian's patches
# applied. Without Debian's diff: an error for GnuTLS (its security fixes
# are in it), the upstream tarball for the others.
windows_quic_fetch() (
  set -euo pipefail
  local src=$1 version=$2 dir=$3 dl=$4; shift 4
  local opts=("$@")
  rm -rf "$dl" "$dir"; mkdir -p "$dl"
  (cd "$dl" && apt-get "${opts[@]}" -qq source --download-only "$src${version:+=$version}" >/dev/null 2>&1) ||
    echo "windows deps: apt-get source $src${version:+=$version} reported an error" >&2
  local dsc orig
  dsc=$(ls "$dl/${src}"_*.dsc 2>/dev/null | head -n 1 || true)
  orig=$(ls "$dl/${src}"_*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n 1 || true)
  if [ -n "$dsc" ] && ls "${dsc%.dsc}".debian.tar.* >/dev/null 2>&1 &&
     dpkg-source --no-check -x "$dsc" "$dir" >/dev/null 2>&1; then
    echo "windows deps: $(basename "$dsc" .dsc) with Debian's patches"
  elif [ "$src" = gnutls28 ]; then
    echo "windows deps: Debian's diff for $src${version:+ $version} is missing; not building GnuTLS without its patches" >&2
    return 1
  elif [ -n "$orig" ]; then
    echo "windows deps: $src: upstream tarball only (Debian's diff missing)" >&2
    mkdir -p "$dir" && tar -xf "$orig" -C "$dir" --strip-components=1
  else
    echo "windows deps: no source of $src${version:+ $version} could be fetched" >&2
    return 1
  fi
)

# The four builds; each runs in the unpacked source SRC, installing into
# PREFIX, logging into LOG.
windows_quic_build_gmp() (
  set -euo pipefail
  local src=$1 prefix=$2 log=$3
  cd "$src"
  # Debian's +dfsg tarball lacks doc/ and its patch drops it from the build
  # files: regenerate them as debian/rules does.
  if [ -d debian/patches ]; then nice -n 10 autoreconf -f -i >"$log/gmp-autoreconf.log" 2>&1; fi
  mkdir -p build-mingw && cd build-mingw
  # --enable-fat: assembly for every x86-64 CPU, chosen at run time.
  nice -n 10 ../configure --host=x86_64-w64-mingw32 --build=x86_64-linux-gnu --prefix="$prefix" \
    CC=x86_64-w64-mingw32-gcc-posix CFLAGS=-O2 --enable-static --disable-shared --enable-fat \
    >"$log/gmp-configure.log" 2>&1
  nice -n 10 make -j"$(nproc)" >"$log/gmp-make.log" 2>&1
  make install >"$log/gmp-install.log" 2>&1
)

windows_quic_build_nettle() (
  set -euo pipefail
  local src=$1 prefix=$2 log=$3
  cd "$src" && mkdir -p build-mingw && cd build-mingw
  nice -n 10 ../configure --host=x86_64-w64-mingw32 --build=x86_64-linux-gnu --prefix="$prefix" \
    CC=x86_64-w64-mingw32-gcc-posix CFLAGS=-O2 CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" \
    --disable-shared --enable-static --disable-documentation --disable-openssl \
    >"$log/nettle-configure.log" 2>&1
  # configure appends -ggdb3; CFLAGS on make's command line drops it.
  nice -n 10 make -j"$(nproc)" CFLAGS=-O2 libnettle.a libhogweed.a >"$log/nettle-make.log" 2>&1
  make install-headers install-static install-pkgconfig >"$log/nettle-install.log" 2>&1
)

windows_quic_build_gnutls() (
  set -euo pipefail
  local src=$1 prefix=$2 log=$3
  cd "$src"
  # Debian's patches change configure.ac and gl/Makefile.am: regenerate as
  # debian/rules does (without the gettext-0.20 m4 files and gtk-doc).
  rm -f $(grep -rl gettext-0.20 m4/ || true)
  GTKDOCIZE="echo DISABLED gtkdocize" nice -n 10 autoreconf -f -i >"$log/gnutls-autoreconf.log" 2>&1
  mkdir -p build-mingw && cd build-mingw
  # --build as well as --host, or the Linux trust-store path is baked in.
  nice -n 10 ../configure --host=x86_64-w64-mingw32 --build=x86_64-linux-gnu --prefix="$prefix" \
    CC=x86_64-w64-mingw32-gcc-posix CFLAGS=-O2 CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" \
    --enable-static --disable-shared --with-included-libtasn1 --with-included-unistring \
    --without-p11-kit --without-idn --without-zlib --without-brotli --without-zstd \
    --without-tpm --without-tpm2 --disable-doc --disable-manpages --disable-gtk-doc --disable-tests \
    --disable-tools --disable-cxx --disable-nls --disable-guile --disable-libdane \
    --disable-openssl-compatibility --disable-valgrind-tests --disable-rpath \
    >"$log/gnutls-configure.log" 2>&1
  nice -n 10 make -j"$(nproc)" -C gl >"$log/gnutls-make.log" 2>&1
  nice -n 10 make -j"$(nproc)" -C lib >>"$log/gnutls-make.log" 2>&1
  make -C lib install >"$log/gnutls-install.log" 2>&1
  # The header declares GnuTLS's data symbols (gnutls_free ...) dllimport;
  # this prefix is static only, so a program would fail to link on them.
  sed -i 's|^# define _SYM_EXPORT __declspec(dllimport)$|# define _SYM_EXPORT /* static build: no dllimport */|' \
    "$prefix/include/gnutls/gnutls.h"
  grep -q 'static build: no dllimport' "$prefix/include/gnutls/gnutls.h"
)

windows_quic_build_ngtcp2() (
  set -euo pipefail
  local src=$1 prefix=$2 log=$3
  cd "$src"
  cat >toolchain-mingw.cmake <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH "$prefix;/usr/x86_64-w64-mingw32")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN
  # GnuTLS named explicitly: ngtcp2's finder skips pkg-config on Windows.
  nice -n 10 cmake -S . -B build-mingw -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/toolchain-mingw.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DENABLE_SHARED_LIB=OFF -DENABLE_STATIC_LIB=ON -DENABLE_GNUTLS=ON -DENABLE_OPENSSL=OFF \
    -DENABLE_BORINGSSL=OFF -DENABLE_PICOTLS=OFF -DENABLE_WOLFSSL=OFF -DENABLE_JEMALLOC=OFF \
    -DGNUTLS_INCLUDE_DIR="$prefix/include" -DGNUTLS_LIBRARY="$prefix/lib/libgnutls.a" \
    >"$log/ngtcp2-configure.log" 2>&1
  nice -n 10 cmake --build build-mingw -j "$(nproc)" >"$log/ngtcp2-make.log" 2>&1
  cmake --install build-mingw >"$log/ngtcp2-install.log" 2>&1
  # CMake names the archives *_static.a; use the usual names.
  mv -f "$prefix/lib/libngtcp2_static.a" "$prefix/lib/libngtcp2.a"
  mv -f "$prefix/lib/libngtcp2_crypto_gnutls_static.a" "$prefix/lib/libngtcp2_crypto_gnutls.a"
)

# Builds DIR/quic unless it is there for the same versions and functions.
windows_build_quic_deps() {
  local dir
  dir=$(realpath -m "$1")
  local prefix=$dir/quic work=$dir/quic-work
  install_packages "windows deps" "${WINDOWS_QUIC_TOOLS[@]}" >/dev/null || return 1
  mkdir -p "$work"
  local opts=()
  mapfile -t opts < <(windows_quic_apt_options "$work/apt")
  # Versions wanted: the Linux -dev packages' sources, else the archive's
  # newest (which needs the source index).
  local pair src version versions=() indexed=0
  for pair in "${WINDOWS_QUIC_SOURCES[@]}"; do
    src=${pair%%:*}
    version=$(dpkg-query -W -f='${source:Version}' "${pair#*:}" 2>/dev/null || true)
    if [ -z "$version" ]; then
      if [ $indexed -eq 0 ]; then
        apt-get "${opts[@]}" -qq update || { echo "windows deps: apt-get update of the source entries failed" >&2; return 1; }
        indexed=1
      fi
      version=$(apt-cache "${opts[@]}" showsrc "$src" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1)
    fi
    versions+=("$src=$version")
  done
  local key
  key="$(printf '%s\n' "${versions[@]}")
$(declare -f windows_quic_fetch windows_quic_build_gmp windows_quic_build_nettle windows_quic_build_gnutls \
    windows_quic_build_ngtcp2 | sha256sum | cut -d' ' -f1)"
  # A finished prefix is also kept outside the checkout, under the hash of
  # its key, so that a fresh clone on the same machine takes it instead of
  # building for many minutes again.
  local cache
  cache=${RIDURIDIZ_WINDOWS_CACHE:-/var/cache/riduridiz}/quic-$(printf '%s' "$key" | sha256sum | cut -c1-16)
  if [ -f "$prefix/.built" ] && [ "$(cat "$prefix/.built")" = "$key" ]; then
    echo "windows deps: QUIC and TLS libraries already built (${versions[*]})"
    [ -f "$cache/.built" ] || windows_quic_keep "$prefix" "$cache"
    return 0
  fi
  if [ -f "$cache/.built" ] && [ "$(cat "$cache/.built")" = "$key" ]; then
    rm -rf "$prefix" && mkdir -p "$(dirname "$prefix")" && cp -a "$cache" "$prefix" &&
      { echo "windows deps: QUIC and TLS libraries taken from $cache (${versions[*]})"; return 0; }
    echo "windows deps: copying $cache failed; building instead" >&2
  fi
  # The same prefix shared beside the checkout (every machine's, CI's too),
  # as an archive under the same name: a new machine unpacks it.
  local shared
  shared=${RIDURIDIZ_WINDOWS_SHARED_CACHE:-$WINDOWS_SHARED_CACHE}/$(basename "$cache").tar.xz
  if [ -f "$shared" ]; then
    if windows_quic_unpack "$shared" "$key" "$prefix"; then
      echo "windows deps: QUIC and TLS libraries unpacked from $shared (${versions[*]})"
      windows_quic_keep "$prefix" "$cache"
      return 0
    fi
    echo "windows deps: $shared does not hold this key's libraries; building instead" >&2
  fi
  echo "windows deps: building ${versions[*]} for mingw-w64 (logs in $work/logs)"
  if [ $indexed -eq 0 ]; then
    apt-get "${opts[@]}" -qq update || { echo "windows deps: apt-get update of the source entries failed" >&2; return 1; }
  fi
  rm -rf "$prefix" "$work/logs"; mkdir -p "$prefix" "$work/logs"
  # Keep the host's .pc files (Linux GnuTLS, nettle) out of every configure.
  local PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH= PKG_CONFIG_SYSROOT_DIR=
  export PKG_CONFIG_LIBDIR PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR
  local entry name t0 total0=$SECONDS
  for entry in "${versions[@]}"; do
    src=${entry%%=*}; version=${entry#*=}; name=${src%28}
    t0=$SECONDS
    windows_quic_fetch "$src" "$version" "$work/$name" "$work/download" "${opts[@]}" &&
      "windows_quic_build_$name" "$work/$name" "$prefix" "$work/logs" ||
      { echo "windows deps: $name failed after $((SECONDS - t0)) s; see $work/logs" >&2; return 1; }
    echo "windows deps: $name $version built in $((SECONDS - t0)) s"
    rm -rf "$work/$name" "$work/download"
  done
  rm -rf "$work/apt/lists"
  echo "windows deps: QUIC and TLS libraries ready in $((SECONDS - total0)) s"
  printf '%s\n' "$key" >"$prefix/.built"
  windows_quic_keep "$prefix" "$cache"
  return 0
}

# Unpacks ARCHIVE (one top folder with the prefix and its .built) into
# PREFIX when its .built holds KEY; PREFIX is left alone otherwise.
windows_quic_unpack() {
  local archive=$1 key=$2 prefix=$3
  local tmp
  tmp=$(mktemp -d "$(dirname "$prefix")/quic-unpack.XXXXXX") || return 1
  local top
  if tar -xJf "$archive" -C "$tmp" 2>/dev/null && top=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d) &&
    [ "$(printf '%s\n' "$top" | wc -l)" -eq 1 ] && [ -f "$top/.built" ] && [ "$(cat "$top/.built")" = "$key" ]; then
    rm -rf "$prefix" && mv "$top" "$prefix" && rm -rf "$tmp" || return 1
    # The build reads the libraries and headers by path; the pkg-config and
    # libtool files still name the folder they were built in: name this one.
    local built_in
    built_in=$(sed -n 's/^prefix=//p' "$prefix/lib/pkgconfig/gmp.pc" 2>/dev/null)
    [ -z "$built_in" ] || sed -i "s|$built_in|$prefix|g" "$prefix"/lib/pkgconfig/*.pc "$prefix"/lib/*.la 2>/dev/null
    return 0
  fi
  rm -rf "$tmp"
  return 1
}

# Copies a finished prefix PREFIX to the cache folder CACHE, whole or not at
# all. Best effort: a cache that cannot be written only costs the next clone
# the build.
windows_quic_keep() {
  local prefix=$1 cache=$2
  { mkdir -p "$(dirname "$cache")" && rm -rf "$cache.tmp" && cp -a "$prefix" "$cache.tmp" &&
      rm -rf "$cache" && mv "$cache.tmp" "$cache"; } 2>/dev/null ||
    echo "windows deps: could not keep a copy in $cache" >&2
}

# The Linux riduridiz-relay that the Windows relay tests connect to, built in
# the main build folder build/main (configured with preset "main" when it is
# not yet; after scripts/test's main stage it is already built).
windows_build_native_relay() {
  local build=build/main
  if [ ! -f "$build/build.ninja" ]; then
    cmake --preset main >"$build.configure.log" 2>&1 ||
      { cat "$build.configure.log"; echo "windows deps: configuring $build failed (scripts/install-deps installs what it needs)" >&2; return 1; }
  fi
  cmake --build "$build" --target riduridiz-relay >/dev/null ||
    { echo "windows deps: building the native riduridiz-relay failed" >&2; return 1; }
}
