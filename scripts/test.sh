#!/usr/bin/env bash
# Sets up, builds and runs every test. Extra arguments go to ctest (for example -L core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
cd build
ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@"
