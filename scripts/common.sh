# Shared by the scripts: the build tree, its Wine prefix, configure and build.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
: "${NUV_BUILD_DIR:=$root/build}"
export NUV_BUILD_DIR
export WINEPREFIX="$NUV_BUILD_DIR/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="

nuv_build() {
  cmake -S "$root" -B "$NUV_BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
  cmake --build "$NUV_BUILD_DIR" -j "$(nproc)" "$@"
}

# Boots the prefix once (about 10 s the first time) and keeps a wineserver for this run, so that each
# Wine start costs a tenth of a second instead of seconds.
nuv_wine_up() {
  mkdir -p "$WINEPREFIX"
  # A wineserver left from an earlier run keeps its desktop on that run's display, which is gone:
  # windows made through it would hang.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -p
  # One desktop for the whole run, its explorer started here. Started on demand instead, by the first
  # process that makes a window, the explorer makes that process wait 10 s for it and holds that process's
  # output open (a test's end then waits for the explorer's); and it quits soon after the last other
  # process on the desktop has ended, for the next one to start it again. A command prompt reading from
  # this shell, which never writes to it, stays on the desktop until the shell ends.
  exec {nuv_desktop_user}> >(exec wine cmd.exe /k >/dev/null 2>&1)
  wine explorer.exe /desktop </dev/null >/dev/null 2>&1 {nuv_desktop_user}>&- &
  wineboot -i >/dev/null 2>&1 || true
  # Returns once the desktop window is there.
  wine rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 || true
}

nuv_wine_down() {
  wineserver -k >/dev/null 2>&1 || true
}
