#!/usr/bin/env bash
# Builds everything and runs the whole test suite under Wine and Xvfb.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$here/setup.sh"
nuv_build

# The library against a CEF binary distribution, in a build folder of its own (built and checked, not run).
"$here/cef-dist-build.sh"

# The parsers of host bytes, natively under the sanitizers: a few seconds each over the kept corpus.
"$here/fuzz.sh" "${NUV_FUZZ_SECONDS:-3}"

# Everything runs inside one virtual display: Wine's windows need one.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  source "'"$here"'/common.sh"
  nuv_wine_up
  trap nuv_wine_down EXIT
  cd "$NUV_BUILD_DIR"
  # A failed test runs once more: a rare timing failure under load is told apart from a real one, and
  # ctest still prints the failed attempt.
  ctest --output-on-failure -j "${NUV_TEST_JOBS:-6}" --repeat until-pass:2 "$@"
' bash "$@"
