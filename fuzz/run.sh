#!/bin/sh
# Runs one fuzz target for a given time and reports its executions, their rate and its findings.
#
#   fuzz/run.sh TARGET SECONDS
#
# TARGET is one of the fuzz/*_fuzz.cpp names (text_values_fuzz, calibration_load_fuzz, ...), built by the asan
# preset (cmake --preset asan && cmake --build --preset asan; BUILD=dir for another build tree). It starts from the committed corpus (fuzz/TARGET_seeds) and the corpus of
# earlier runs in the build tree, and keeps new inputs there. A finding (a crash, a failed check, a leak, a time-out)
# is saved under BUILD/fuzz/TARGET_findings/. With MERGE=1 the inputs that add coverage are merged into the
# committed corpus afterwards, to be reviewed and committed; the corpus replay test then runs them on every build.
set -eu

if [ $# -ne 2 ]; then
    sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
fi
target=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD:-$here/../build/asan}
bin=$build/fuzz/$target
if [ ! -x "$bin" ]; then
    echo "$bin is missing: build the asan preset first" >&2
    exit 2
fi
seeds=$here/${target}_seeds
corpus=$build/fuzz/${target}_corpus
findings=$build/fuzz/${target}_findings
mkdir -p "$corpus" "$findings"
set -- -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/"
if [ -f "$here/$target.dict" ]; then
    set -- "$@" -dict="$here/$target.dict"
fi
log=$build/fuzz/$target.log
status=0
"$bin" "$@" "$corpus" "$seeds" >"$log" 2>&1 || status=$?
if [ "${MERGE:-0}" = 1 ]; then
    "$bin" -merge=1 -max_len=4096 "$seeds" "$corpus" >>"$log" 2>&1
fi
executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
found=$(find "$findings" -type f | wc -l)
echo "$target: ${executions:-?} executions in ${seconds} s (${rate:-?} a second), $found findings (exit $status); log: $log"
if [ "$found" -gt 0 ]; then
    find "$findings" -type f
fi
[ "$status" -eq 0 ]
