#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in build-san/ and runs every
# test there. Run it before an issue is called resolved, after scripts/test.sh (which sets the
# machine up). CI does not run it: on two cores it would more than double CI's time. Extra arguments
# go to ctest (for example -L net, or -R RemoteDialog).
#
# The first report ends the program that made it, and so fails its test: a read or write of freed
# memory or past an end, undefined behaviour (UBSan's reports are fatal by
# -fno-sanitize-recover=undefined). Leaks are not looked for. build-san/ is configured like CI's
# build (a few large units, -O1) but with debugging information, so that each report names its
# lines. KORVEX_SAN_JOBS sets the jobs of the build and of ctest (default: the processors).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${KORVEX_SAN_JOBS:-$(nproc)}"
if [[ ! -f build-san/build.ninja ]]; then
  cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEX_SANITIZE=ON -DKORVEX_UNITY=ON \
    -DKORVEX_OPT_LEVEL=1 -DKORVEX_BUILD_TESTS=ON >/dev/null
fi
cmake --build build-san -j "$jobs"
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
cd build-san
status=0
ctest --output-on-failure --timeout 900 -j "$jobs" "$@" || status=$?
if [ "$status" -ne 0 ]; then
    # The output of a failed test scrolls far up in a long run: run the failed ones again alone so
    # that their output ends the log. The run stays failed whatever the second run says.
    echo "=== The failed tests once more, one at a time ==="
    ctest --rerun-failed --output-on-failure --timeout 900 -j 1 || true
fi
exit "$status"
