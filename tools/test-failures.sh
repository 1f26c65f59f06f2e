#!/usr/bin/env bash
# Prints a short account of the failed CTest entries of a build directory: their names, then the lines of
# their output that say what failed (Vitest's failed files and tests with the first error lines,
# GoogleTest's failures). `make test` calls it after a failed run, so that the reason stands at the very
# end of a long log, where a CI page shows it, instead of in the middle of every test's output.
# Usage: tools/test-failures.sh <build dir>
set -uo pipefail

build_dir=${1:?usage: $0 <build dir>}
log_dir="$build_dir/Testing/Temporary"
failed="$log_dir/LastTestsFailed.log"
full="$log_dir/LastTest.log"

if [ ! -s "$failed" ]; then
  echo "== no failed tests recorded in $log_dir"
  exit 0
fi

echo
echo "== Failed tests"
sed 's/^[0-9]*:/  /' "$failed"
[ -f "$full" ] || exit 0

echo
echo "== What they reported (from $full)"
# ANSI colours removed; per failed entry, the lines that name a failure and a few lines after each.
sed 's/\x1b\[[0-9;]*m//g' "$full" | awk -v list="$failed" '
  BEGIN {
    while ((getline line < list) > 0) { sub(/^[0-9]+:/, "", line); sub(/ .*/, "", line); wanted[line] = 1 }
  }
  /^[0-9]+\/[0-9]+ Testing: / { name = $3; show = (name in wanted); after = 0; shown = 0; if (show) print "-- " name; next }
  !show { next }
  /^ *(FAIL|×|❯ .*\.test\.ts|\[  FAILED  \])|AssertionError|Error: |Failure$|Expected|expected / {
    if (shown < 80) { print "   " $0; shown++ }
    after = 6; next
  }
  after > 0 && shown < 80 { print "   " $0; shown++; after--; }
'
