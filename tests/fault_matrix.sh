#!/bin/sh
# Runs the already built fault matrix test and prints its outcomes as a table: a row per download
# phase, a column per injected fault. Builds nothing.
#   usage: tests/fault_matrix.sh [test binary] [gtest options...]
# The binary defaults to build/tests/integration/ferrowind_fault_matrix_test. Cells: ok (right
# success), fail (right failure and text), n/a (meaningless), and the faults FALSE-SUCCESS, HANG,
# CRASH and WRONG-TEXT, which also fail the test. Exits with the test binary's status.
set -u

binary=${1:-build/tests/integration/ferrowind_fault_matrix_test}
[ $# -gt 0 ] && shift
if [ ! -x "$binary" ]; then
  echo "fault_matrix.sh: no test binary at $binary (build the target ferrowind_fault_matrix_test)" >&2
  exit 2
fi

outcomes=$(mktemp "${TMPDIR:-/tmp}/fault_matrix.XXXXXX") || exit 2
trap 'rm -f "$outcomes"' EXIT INT TERM

FERROWIND_FAULT_MATRIX_FILE=$outcomes "$binary" "$@" >"$outcomes.log" 2>&1
status=$?

# Lines "phase fault outcome detail": rows and columns in the order they first appear.
awk '
  {
    if (!($1 in seenRow)) { seenRow[$1] = 1; rows[++nRows] = $1 }
    if (!($2 in seenCol)) { seenCol[$2] = 1; cols[++nCols] = $2 }
    cell[$1, $2] = $3
    if ($3 != "ok" && $3 != "fail" && $3 != "n/a") {
      detail = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", detail)
      bad[++nBad] = $1 " x " $2 ": " $3 " -- " detail
    }
  }
  END {
    width = 5
    for (r = 1; r <= nRows; ++r) if (length(rows[r]) > width) width = length(rows[r])
    printf "%-" width "s", "phase"
    for (c = 1; c <= nCols; ++c) printf "  %-13s", cols[c]
    printf "\n"
    for (r = 1; r <= nRows; ++r) {
      printf "%-" width "s", rows[r]
      for (c = 1; c <= nCols; ++c) {
        value = ((rows[r], cols[c]) in cell) ? cell[rows[r], cols[c]] : "-"
        printf "  %-13s", value
      }
      printf "\n"
    }
    for (i = 1; i <= nBad; ++i) print bad[i]
  }
' "$outcomes"

if [ "$status" -ne 0 ]; then
  echo "fault matrix test failed (status $status); its output:" >&2
  tail -n 60 "$outcomes.log" >&2
fi
rm -f "$outcomes.log"
exit "$status"
