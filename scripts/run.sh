#!/usr/bin/env bash
# Sets up, builds and starts Korvex: installs only what building and running the program needs and
# builds only the program and what it loads. Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec build/korvex "$@"
