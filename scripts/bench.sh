#!/usr/bin/env bash
# Builds the library, its host executable and the benchmark, and runs the benchmark under Wine: the round
# trip of a host request through the library against a raw pipe echo, a burst of set-URLs, and the
# browser process's working set. Arguments go to bench.exe (--round-trips n, --burst n, --instances n).
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$here/setup.sh"
echo "bench: building..."
nuv_build --target bench NuvBrowserCef orvmui qubbrowserUI >/dev/null

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  source "'"$here"'/common.sh"
  nuv_wine_up
  trap nuv_wine_down EXIT
  wine "$NUV_BUILD_DIR/bin/bench.exe" "$@"
' bench "$@"
