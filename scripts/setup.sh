#!/usr/bin/env bash
# Installs what the build and the tests need, only what is missing. Idempotent.
set -euo pipefail

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
apt_install() {
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 xvfb xauth cmake nlohmann-json3-dev googletest python3 openssl clang
  libclang-rt-dev chromium nodejs)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $sudo_cmd apt-get update -qq
  apt_install "${missing[@]}"
fi
# Some Node.js packages bring npm with them, Debian's does not.
if ! command -v npm >/dev/null 2>&1; then
  apt_install npm
fi

# The browser tests' npm packages, exactly as the lock file has them, installed again only when it changes.
# No browser download: the tests use the chromium on PATH.
browser_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/browser"
stamp="$browser_tests/node_modules/.installed-package-lock.json"
if ! cmp -s "$browser_tests/package-lock.json" "$stamp"; then
  (cd "$browser_tests" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
  cp "$browser_tests/package-lock.json" "$stamp"
fi
