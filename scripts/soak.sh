#!/usr/bin/env bash
# Builds the library, its host executable and the soak run, and runs it under Wine: create/destroy cycles
# and set-URLs against one browser process, printing its working set, handle and thread counts as the
# work goes on. Arguments go to soak.exe (--cycles n, --set-urls n).
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$here/setup.sh"
echo "soak: building..."
nuv_build --target soak NuvBrowserCef orvmui qubbrowserUI >/dev/null

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  source "'"$here"'/common.sh"
  nuv_wine_up
  trap nuv_wine_down EXIT
  wine "$NUV_BUILD_DIR/bin/soak.exe" "$@"
' soak "$@"
