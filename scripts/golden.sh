#!/usr/bin/env bash
# Golden records: what the agent core receives in the end-to-end scenarios,
# captured from one build and compared with another's. Not part of the test
# command: run it before and after a change that must not alter what the
# agent core receives.
#
#   scripts/golden.sh capture DIR [BUILD]   run BUILD's end-to-end tests (default build/),
#                                           keeping each scenario's records in DIR
#   scripts/golden.sh compare [BUILD]       capture, then compare with tests/golden/
#   scripts/golden.sh record [BUILD] [RUNS] capture RUNS times (default 3) and write
#                                           tests/golden/ from them (records not in
#                                           every run are optional)
#
# BUILD is a build folder configured with the end-to-end tests (the plain
# flavour: -DVMWP_UNIT_TESTS=OFF). The comparison tool is BUILD's
# golden_records, built here when missing; VMWP_GOLDEN_TOOL names another,
# VMWP_GOLDEN_SET another golden set than tests/golden/.
# Exit status of compare: 0 when nothing differs, 1 when something does,
# 2 when the capture or the tool failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
golden=${VMWP_GOLDEN_SET:-$root/tests/golden}

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2
  exit 2
}

# The tool that normalises and compares.
tool() {
  local build=$1
  if [ -n "${VMWP_GOLDEN_TOOL:-}" ]; then
    echo "$VMWP_GOLDEN_TOOL"
    return
  fi
  cmake --build "$build" --target golden_records >&2
  echo "$build/tools/golden_records/golden_records"
}

# Runs the end-to-end tests of $2 with their records kept in $1.
capture() {
  local dir=$1 build=$2
  [ -f "$build/CTestTestfile.cmake" ] || { echo "golden.sh: $build is not a build folder" >&2; return 2; }
  dir=$(realpath -m "$dir")
  # As root the tests run with a private /tmp: what they wrote there is gone
  # when they end.
  case "$dir/" in
    /tmp/*) echo "golden.sh: $dir is under /tmp, which the end-to-end tests replace with their own (as root); pick another folder" >&2
            return 2 ;;
  esac
  mkdir -p "$dir"
  cmake --build "$build" -j "${VMWP_JOBS:-6}" >&2
  local status=0
  VMWP_GOLDEN_DIR="$dir" ctest --test-dir "$build" -L e2e -j "${VMWP_JOBS:-6}" \
    --output-on-failure >&2 || status=$?
  if [ "$status" != 0 ]; then
    echo "golden.sh: some end-to-end tests failed; their records are kept but may differ" >&2
  fi
  local captured
  captured=$(find "$dir" -maxdepth 1 -name '*.jsonl' | wc -l)
  if [ "$captured" = 0 ]; then
    echo "golden.sh: no records kept in $dir: do the tests of $build come from a tree with" \
      "the VMWP_GOLDEN_DIR hook (tests/main/fleet_fixture.h)?" >&2
    return 2
  fi
  echo "golden.sh: $captured scenarios captured in $dir" >&2
  return "$status"
}

command=${1:-}
[ -n "$command" ] || usage
shift
case "$command" in
  capture)
    [ $# -ge 1 ] || usage
    capture "$1" "${2:-build}"
    ;;
  compare)
    build=$(cd "${1:-build}" && pwd)
    work=$(mktemp -d "$build/golden-capture.XXXXXX")
    tests_status=0
    capture "$work" "$build" || tests_status=$?
    [ "$tests_status" = 2 ] && exit 2
    status=0
    "$(tool "$build")" compare "$golden" "$work" || status=$?
    if [ "$status" = 0 ] && [ "$tests_status" = 0 ]; then
      rm -rf "$work"
    else
      echo "golden.sh: the capture stays in $work" >&2
    fi
    [ "$status" != 0 ] && exit "$status"
    [ "$tests_status" != 0 ] && exit 1
    exit 0
    ;;
  record)
    build=$(cd "${1:-build}" && pwd)
    runs=${2:-3}
    work=$(mktemp -d "$build/golden-record.XXXXXX")
    captures=()
    for i in $(seq "$runs"); do
      capture "$work/$i" "$build" || { echo "golden.sh: capture $i failed; nothing written" >&2; exit 2; }
      captures+=("$work/$i")
    done
    rm -f "$golden"/*.jsonl
    "$(tool "$build")" build "$golden" "${captures[@]}"
    rm -rf "$work"
    echo "golden.sh: tests/golden/ written from $runs captures ($(du -sh "$golden" | cut -f1))" >&2
    ;;
  *) usage ;;
esac
