#!/usr/bin/env bash
# Which failed runs count as the leak checker's own crash, over small ctest logs.
set -uo pipefail
script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# A ctest log section for one test: its name and the lines of its output.
section() {
  local name=$1; shift
  printf '1/2 Testing: %s\n1/2 Test: %s\nCommand: "x"\nOutput:\n----\n' "$name" "$name"
  printf '%s\n' "$@"
  printf '<end of output>\nTest time =   1.00 sec\n----\n\n'
}
passed='[  PASSED  ] 1 test.'
failedLine='[  FAILED  ] 1 test, listed below:'
none='[  PASSED  ] 0 tests.'
crash='==20795==LeakSanitizer has encountered a fatal error.'

# expect WANTED_EXIT CASE_NAME FAILED_LIST LOG_TEXT, the list's entries parted by "|"
expect() {
  local want=$1 name=$2 failedList=$3 log=$4 dir="$work/$2"
  mkdir -p "$dir/Testing/Temporary"
  printf '%s' "$log" > "$dir/Testing/Temporary/LastTest.log"
  [[ -n $failedList ]] && tr '|' '\n' <<< "$failedList" > "$dir/Testing/Temporary/LastTestsFailed.log"
  "$script" "$dir"
  local got=$?
  if [[ $got != "$want" ]]; then
    echo "FAIL $name: exit $got, wanted $want"
    status=1
  fi
}

expect 0 checks-passed-then-checker-crashed "846:A.B" "$(section A.B "$passed" "$crash")"
expect 1 a-check-failed-too "846:A.B" "$(section A.B "$none" "$failedLine" "$crash")"
expect 1 crashed-before-the-checks-ended "846:A.B" "$(section A.B "[ RUN      ] A.B" "$crash")"
expect 1 another-failure-beside-it "846:A.B|847:C.D" \
  "$(section A.B "$passed" "$crash")$(section C.D "$none" "$failedLine")"
expect 1 the-crash-was-another-tests "846:A.B" \
  "$(section C.D "$passed" "$crash")$(section A.B "$passed" "Subprocess aborted")"
expect 0 a-journeys-steps-passed-then-its-game-crashed-in-the-checker "1008:journey.calib_items" \
  "$(section journey.calib_items "journey: calib_items.journey: 12 steps passed" "$crash" \
    "vyr-journey: the game ended by signal 6")"
expect 1 a-journey-step-failed "1008:journey.calib_items" \
  "$(section journey.calib_items "journey: FAILED at calib_items.journey:4: tap X" "$crash")"
expect 1 a-finding-beside-the-crash "846:A.B" \
  "$(section A.B "$passed" "==1==ERROR: AddressSanitizer: heap-use-after-free" "$crash")"
expect 0 a-name-with-spaces "595:P/S.E/(540, 960)" "$(section "P/S.E/(540, 960)" "$passed" "$crash")"
expect 1 a-name-with-spaces-beside-a-failure "595:P/S.E/(540, 960)|596:P/S.E/(540, 961)" \
  "$(section "P/S.E/(540, 960)" "$passed" "$crash")$(section "P/S.E/(540, 961)" "$none" "$crash")"
expect 1 nothing-failed "" "$(section A.B "$passed")"
exit $status
