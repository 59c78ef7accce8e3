# Sourced by scripts/test: the Windows build (mingw-w64), its tests run
# under Wine. Packages, libltc's source and the Wine prefix are prepared
# first (scripts/lib/windows.sh); a failure there counts as a failed stage.
source scripts/lib/windows.sh
if windows_install_packages && windows_fetch_libltc build/windows-deps &&
   windows_build_quic_deps build/windows-deps && windows_build_native_relay build/main &&
   windows_unpack_qt build/windows-deps && windows_start_display && windows_start_wine build/windows; then
  mapfile -t windows_args < <(windows_cmake_args build/windows-deps)
  run_stage "Windows build (mingw-w64, tests under Wine)" build/windows -- "${windows_args[@]}"
  windows_stop_wine
else
  echo "=== Windows build (mingw-w64, tests under Wine) ==="
  echo "Windows build: preparation failed"
  status=1
  failed=$((failed + 1))
fi
