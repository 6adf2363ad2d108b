#!/usr/bin/env bash
# Runs a GoogleTest program (through any wrapper, e.g. scripts/with-xserver.sh) and passes its exit
# code on, except that a run in which no test failed and at least one skipped ends with 77, which
# the CTest entries of several tests take for "skipped" (SKIP_RETURN_CODE). Without it CTest
# reports such a run as passed. The skips are read from the program's XML report, not from its
# output, which a test may fill with anything; a failed run stays failed whatever else it skipped.
#
#   scripts/gtest-skips.sh scripts/with-xserver.sh build/tests/app/test_app --gtest_filter='DragOut.*'
set -u
if [ $# -eq 0 ]; then
  echo "usage: $0 command [argument...]" >&2
  exit 2
fi
report=$(mktemp --suffix=.xml) || exit 2
trap 'rm -f "$report"' EXIT
"$@" --gtest_output="xml:$report"
rc=$?
if [ "$rc" -eq 0 ] && grep -q ' result="skipped"' "$report"; then
  echo "Skipped (the run passed otherwise):"
  grep -o '<testcase name="[^"]*"[^>]* result="skipped"[^>]* classname="[^"]*"' "$report" |
    sed 's/<testcase name="\([^"]*\)".* classname="\([^"]*\)"/  \2.\1/'
  exit 77
fi
exit "$rc"
