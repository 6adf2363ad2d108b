#!/usr/bin/env bash
# Configures (once) and builds the tree in build/ at the repository root.
set -euo pipefail
cd "$(dirname "$0")/.."
# Let ccache reuse objects between clones of the tree in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if [[ ! -f build/build.ninja ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${KORVEX_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
fi
cmake --build build
