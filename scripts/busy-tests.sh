#!/usr/bin/env bash
# Runs the tests that drive an X server or the real program (CTest names with X11, Xvfb, Screen or
# Program) with every core busy: one CPU-bound process per core beside `ctest -j<cores>`, three rounds
# in a row. Stops at the first round that fails, with a non-zero status; nothing is run again. Run it
# in a built tree (scripts/build.sh --tests) before calling an issue that touches windows resolved.
# Extra arguments go to ctest.
#
# --shader-cache runs the same tests on a quiet machine (no busy processes) as a second run of CI on
# one machine meets them, where the OpenGL driver's shader cache (Mesa's) is warm and software
# drawing is quick: once with an empty cache (which fills it), then the rounds with the cache warm,
# then as many with it turned off (MESA_SHADER_CACHE_DISABLE=true). The cache is a folder of its own
# in the build tree, not the user's. Every round runs however the one before ended; the last lines
# say how many rounds of each passed, and the status is non-zero when any failed.
#
#   scripts/busy-tests.sh
#   KORVEX_BUSY_ROUNDS=1 scripts/busy-tests.sh --output-on-failure
#   KORVEX_BUSY_ROUNDS=20 scripts/busy-tests.sh --shader-cache
set -u
cd "$(dirname "$0")/.." || exit 2
build=${KORVEX_BUILD_DIR:-build}
rounds=${KORVEX_BUSY_ROUNDS:-3}
cores=$(nproc)
pattern='X11|Xvfb|Screen|Program'
shader_cache=0
if [ "${1:-}" = "--shader-cache" ]; then
  shader_cache=1
  shift
fi
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "$0: $build is not a built tree with tests (scripts/build.sh --tests)" >&2
  exit 2
fi

# One run of the tests with the environment in env_vars, logged in busy-tests-NAME.log; says how it
# went under the label. The status is ctest's.
run_round() {
  local log="$build/busy-tests-$1.log" label=$2 start rc seconds summary
  shift 2
  start=$(date +%s)
  (cd "$build" && env "${env_vars[@]}" ctest -R "$pattern" -j "$cores" --timeout 600 "$@") >"$log" 2>&1
  rc=$?
  seconds=$(($(date +%s) - start))
  summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -1)
  echo "$label: ${summary:-no summary} (${seconds} s, ctest exit $rc, log $log)"
  [ "$rc" -ne 0 ] && sed -n '/^The following tests FAILED:/,$p' "$log" | sed 's/^/  /'
  return "$rc"
}

if [ "$shader_cache" -eq 1 ]; then
  cache=$(cd "$build" && pwd)/busy-tests-shader-cache
  rm -rf "$cache" && mkdir -p "$cache" || exit 2
  echo "Quiet: tests matching '$pattern' at -j$cores; shader cache in $cache, then off"
  failed=0
  env_vars=(-u MESA_SHADER_CACHE_DISABLE MESA_SHADER_CACHE_DIR="$cache")
  run_round cache-empty "Cache empty" "$@" || failed=1
  cached=$(find "$cache" -type f | wc -l)
  echo "The shader cache holds $cached files"
  [ "$cached" -gt 0 ] || echo "  (none: this driver keeps no shader cache, and the warm rounds are no different)"
  warm=0
  for ((round = 1; round <= rounds; round++)); do
    run_round "cache-warm-$round" "Cache warm, round $round of $rounds" "$@" && warm=$((warm + 1))
  done
  off=0
  env_vars=(-u MESA_SHADER_CACHE_DIR MESA_SHADER_CACHE_DISABLE=true)
  for ((round = 1; round <= rounds; round++)); do
    run_round "cache-off-$round" "Cache off, round $round of $rounds" "$@" && off=$((off + 1))
  done
  echo "Cache empty: $([ "$failed" -eq 0 ] && echo passed || echo FAILED)"
  echo "Cache warm: $warm of $rounds rounds passed"
  echo "Cache off: $off of $rounds rounds passed"
  [ "$failed" -eq 0 ] && [ "$warm" -eq "$rounds" ] && [ "$off" -eq "$rounds" ]
  exit $?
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
env_vars=()
for ((round = 1; round <= rounds; round++)); do
  if ! run_round "round-$round" "Round $round of $rounds" "$@"; then
    status=1
    break
  fi
done
[ "$status" -eq 0 ] && echo "All $rounds rounds passed"
exit "$status"
