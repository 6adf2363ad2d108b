#!/usr/bin/env bash
# Runs the tests that drive an X server or the real program (CTest names with X11, Xvfb, Screen or
# Program) with every core busy: one CPU-bound process per core beside `ctest -j<cores>`, three rounds
# in a row. Stops at the first round that fails, with a non-zero status; nothing is run again. Run it
# in a built tree (scripts/build.sh --tests) before calling an issue that touches windows resolved.
# Extra arguments go to ctest.
#
#   scripts/busy-tests.sh
#   KORVEX_BUSY_ROUNDS=1 scripts/busy-tests.sh --output-on-failure
set -u
cd "$(dirname "$0")/.." || exit 2
build=${KORVEX_BUILD_DIR:-build}
rounds=${KORVEX_BUSY_ROUNDS:-3}
cores=$(nproc)
pattern='X11|Xvfb|Screen|Program'
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "$0: $build is not a built tree with tests (scripts/build.sh --tests)" >&2
  exit 2
fi

burners=()
stop_burners() {
  local pid
  for pid in "${burners[@]}"; do
    kill "$pid" 2>/dev/null
  done
  for pid in "${burners[@]}"; do
    wait "$pid" 2>/dev/null
  done
  burners=()
}
trap stop_burners EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

for ((i = 0; i < cores; i++)); do
  nice -n 0 sh -c 'while :; do :; done' </dev/null >/dev/null 2>&1 &
  burners+=("$!")
done
echo "Busy: $cores CPU-bound processes on $cores cores; tests matching '$pattern' at -j$cores"

status=0
for ((round = 1; round <= rounds; round++)); do
  log="$build/busy-tests-round-$round.log"
  start=$(date +%s)
  (cd "$build" && ctest -R "$pattern" -j "$cores" --timeout 600 "$@") >"$log" 2>&1
  rc=$?
  seconds=$(($(date +%s) - start))
  summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -1)
  echo "Round $round of $rounds: ${summary:-no summary} (${seconds} s, ctest exit $rc, log $log)"
  if [ "$rc" -ne 0 ]; then
    sed -n '/^The following tests FAILED:/,$p' "$log" | sed 's/^/  /'
    status=1
    break
  fi
done
[ "$status" -eq 0 ] && echo "All $rounds rounds passed"
exit "$status"
