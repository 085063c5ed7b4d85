#!/usr/bin/env bash
# Builds the fuzz targets natively (clang, libFuzzer, ASan, UBSan) and runs each for the given seconds
# (default 60) from its seed corpus in tests/fuzz/corpus/<target>. New inputs the fuzzer finds go to the
# build tree's work corpus, crashes to the build tree's findings folder, which is printed. Used by
# scripts/test.sh with a few seconds each, so that every input once kept in the corpus stays a test.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
seconds=${1:-60}
build=${NUV_FUZZ_BUILD_DIR:-$root/build-fuzz}

"$here/setup.sh"
CXX=clang++ cmake -S "$root/tests/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

targets=$(cd "$root/tests/fuzz" && ls ./*_fuzz.cpp | sed 's|^\./||; s|\.cpp$||')
status=0
for target in $targets; do
  seeds="$root/tests/fuzz/corpus/$target"
  work="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$work" "$findings"
  # The seed corpus is read, never written: new inputs land in the work corpus.
  if "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
      -artifact_prefix="$findings/" "$work" "$seeds" >"$build/$target.log" 2>&1; then
    echo "fuzz: $target ran ${seconds}s, $(ls "$work" | wc -l) inputs in its work corpus"
  else
    echo "fuzz: $target FAILED; the input and the report are in $findings and $build/$target.log"
    tail -n 30 "$build/$target.log"
    status=1
  fi
done
exit $status
