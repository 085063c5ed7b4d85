#!/usr/bin/env bash
# Runs the library as the client runs it: the real NuvBrowserCef.exe under Wine, started and steered by the
# host simulator over its named pipe, with every PDU printed both ways.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$here/setup.sh"
echo "demo: building..."
nuv_build >/dev/null

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  source "'"$here"'/common.sh"
  nuv_wine_up
  trap nuv_wine_down EXIT
  bin="$NUV_BUILD_DIR/bin"
  run() { echo "\$ NuvBrowserCef.exe $*"; wine "$bin/runexit.exe" "$bin/NuvBrowserCef.exe" "$@" | sed "s/^/  /"; }

  echo
  echo "== Command-line forms"
  run
  folder="$(mktemp -d)/cache of a user"
  mkdir -p "$folder/Default/Sessions"
  run deleteClientCache "Z:${folder//\//\\}"
  [ -e "$folder" ] && echo "  (the folder is still there)" || echo "  (the folder is gone)"
  echo "(the stand-in sub-process is told to end with 3)"
  CEF_STANDIN_SUBPROCESS_EXIT_CODE=3 run --type=gpu-process

  echo
  echo "== One browser instance against the host simulator"
  shots="$NUV_BUILD_DIR/demo-screenshots"
  rm -rf "$shots" && mkdir -p "$shots"
  wine "$bin/hostsim.exe" --screenshots "Z:${shots//\//\\}" "'"$root"'/tools/hostsim/scenarios/demo.txt"

  echo
  last=$(ls "$shots" | sort -t- -k2 -n | tail -n 1)
  if [ -n "$last" ]; then
    cp "$shots/$last" "$NUV_BUILD_DIR/demo-screenshot.jpg"
    echo "== The last screenshot the host received (a JPEG of the page): $NUV_BUILD_DIR/demo-screenshot.jpg"
  else
    echo "== No screenshot reached the host"
  fi
  rm -rf "$shots"
'
