#!/usr/bin/env bash
# Runs a Windows program under the build tree's private Wine prefix.
# Used by ctest (CMAKE_CROSSCOMPILING_EMULATOR) and by the scripts.
set -u
here=$(cd "$(dirname "$0")" && pwd)
: "${NUV_BUILD_DIR:=$here/../build}"
export WINEPREFIX="${WINEPREFIX:-$(cd "$NUV_BUILD_DIR" && pwd)/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
exec wine "$@"
