#!/usr/bin/env bash
# Configures (once) and builds the tree in build/ at the repository root.
set -euo pipefail
cd "$(dirname "$0")/.."
# KORVEX_WERROR=ON makes warnings errors (CI); KORVEX_SANITIZE=ON builds with ASan and UBSan;
# KORVEX_UNITY=ON compiles each library and test suite as a few large units; KORVEX_DEBUG_INFO=OFF
# leaves out debugging information (CI: a build from scratch about half as costly); KORVEX_OPT_LEVEL=1
# compiles at -O1 instead of the build type's level (CI: about a quarter less compiler time). They take
# effect when build/ is first configured.
if [[ ! -f build/build.ninja ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${KORVEX_BUILD_TYPE:-RelWithDebInfo}" \
    -DKORVEX_WERROR="${KORVEX_WERROR:-OFF}" -DKORVEX_SANITIZE="${KORVEX_SANITIZE:-OFF}" \
    -DKORVEX_UNITY="${KORVEX_UNITY:-OFF}" -DKORVEX_DEBUG_INFO="${KORVEX_DEBUG_INFO:-ON}" \
    -DKORVEX_OPT_LEVEL="${KORVEX_OPT_LEVEL:-}" "$@" >/dev/null
fi
cmake --build build
