#!/usr/bin/env bash
# Builds NuvBrowserCefLib.dll and NuvBrowserCef.exe against a CEF binary distribution, as the library's users
# do (CMake's CEF_ROOT), in a build folder of its own, and checks what the DLL imports from libcef.dll: only
# functions of the distribution's Release/libcef.def, so nothing the stand-in alone has. Nothing is run:
# there is no libcef.dll to run against.
#   NUV_CEF_DIST       the distribution (default: shared/cef-dist beside the checkout); skipped when absent
#   NUV_CEF_BUILD_DIR  the build folder (default: build-cef in the checkout)
set -euo pipefail
source "$(dirname "$0")/common.sh"

dist=${NUV_CEF_DIST:-$root/../shared/cef-dist}
if [ ! -d "$dist" ]; then
  echo "cef-dist: no CEF binary distribution at $dist: the build against CEF is skipped"
  exit 0
fi
dist=$(cd "$dist" && pwd)
build=${NUV_CEF_BUILD_DIR:-$root/build-cef}

# Release, as a distribution's users build (CEF's own Release settings apply to the wrapper then).
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCEF_ROOT="$dist" >/dev/null
cmake --build "$build" -j "$(nproc)" --target NuvBrowserCef >/dev/null

"$here/check-cef-imports.sh" "$build/bin/NuvBrowserCefLib.dll" "$dist/Release/libcef.def"
echo "cef-dist: NuvBrowserCefLib.dll and NuvBrowserCef.exe built against $dist"
