#!/usr/bin/env bash
# Configures (once) and builds the tree in build/ at the repository root.
#
#   scripts/build.sh            the program and what it loads from the build folder (the web-engine
#                               plug-in, the compiled syntax files)
#   scripts/build.sh --tests    everything, the test suites too
#   scripts/build.sh --tests korvex korvex_sitetool
#                               configured with the tests, only the targets named
#
# A build/ configured without the tests is configured again with them by --tests; one configured with
# them still builds the program alone.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=OFF
case "${1:-}" in
  "") ;;
  --tests) tests=ON; shift ;;
  *) echo "usage: $0 [--tests [target...]]" >&2; exit 2 ;;
esac
# KORVEX_WERROR=ON makes warnings errors (CI); KORVEX_SANITIZE=ON builds with ASan and UBSan;
# KORVEX_UNITY=ON compiles each library and test suite as a few large units; KORVEX_DEBUG_INFO=OFF
# leaves out debugging information (CI: a build from scratch about half as costly); KORVEX_OPT_LEVEL=1
# compiles at -O1 instead of the build type's level (CI: about a quarter less compiler time). They take
# effect when build/ is first configured.
if [[ ! -f build/build.ninja ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${KORVEX_BUILD_TYPE:-RelWithDebInfo}" \
    -DKORVEX_WERROR="${KORVEX_WERROR:-OFF}" -DKORVEX_SANITIZE="${KORVEX_SANITIZE:-OFF}" \
    -DKORVEX_UNITY="${KORVEX_UNITY:-OFF}" -DKORVEX_DEBUG_INFO="${KORVEX_DEBUG_INFO:-ON}" \
    -DKORVEX_OPT_LEVEL="${KORVEX_OPT_LEVEL:-}" -DKORVEX_BUILD_TESTS:BOOL="$tests" >/dev/null
elif [[ $tests == ON ]] && ! grep -Eq "^KORVEX_BUILD_TESTS:[A-Z]+=ON$" build/CMakeCache.txt; then
  # The compiler cache the first configure found or not stays as it was: one the tests' packages
  # brought since would change every compile line and so build the whole program again.
  launcher=()
  if grep -Eq "^KORVEX_CCACHE:[A-Z]+=(.*-NOTFOUND)?$" build/CMakeCache.txt; then
    launcher=(-DKORVEX_CCACHE:FILEPATH=OFF)
  fi
  cmake -S . -B build -DKORVEX_BUILD_TESTS:BOOL=ON "${launcher[@]}" >/dev/null
fi
if [[ $# -gt 0 ]]; then
  cmake --build build --target "$@"
elif [[ $tests == ON ]]; then
  cmake --build build
else
  cmake --build build --target korvex
fi
