#!/usr/bin/env bash
# Configures (once) and builds the tree in build/ at the repository root.
set -euo pipefail
cd "$(dirname "$0")/.."
# KORVEX_WERROR=ON makes warnings errors (CI); KORVEX_SANITIZE=ON builds with ASan and UBSan.
if [[ ! -f build/build.ninja ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${KORVEX_BUILD_TYPE:-RelWithDebInfo}" \
    -DKORVEX_WERROR="${KORVEX_WERROR:-OFF}" -DKORVEX_SANITIZE="${KORVEX_SANITIZE:-OFF}" "$@" >/dev/null
fi
cmake --build build
