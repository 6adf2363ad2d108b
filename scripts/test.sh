#!/usr/bin/env bash
# Sets up, builds and runs every test: installs what the tests need besides the program (tools,
# browsers, test clients; the test servers are unpacked into a folder of their own, not installed)
# and builds the program with every test suite. Extra arguments go to ctest (for example -L core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
scripts/build.sh --tests
cd build
status=0
ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@" || status=$?
if [ "$status" -ne 0 ]; then
    # The output of a failed test scrolls far up in a long run: run the failed ones again alone so
    # that their output ends the log. The run stays failed whatever the second run says.
    echo "=== The failed tests once more, one at a time ==="
    if ctest --rerun-failed --output-on-failure --timeout 600 -j 1; then
        echo "=== They passed when run again alone; the run stays failed: a test that needs a second run fails ==="
    else
        echo "=== They failed again ==="
    fi
fi
exit "$status"
