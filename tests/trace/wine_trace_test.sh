#!/bin/sh
# The I/O trace on Windows, under Wine: the proxy visa64.dll beside a program records its calls and forwards them
# to the VISA DLL it is told of by full path (here the simulated one); the trace matches the program's own output
# and the program sees the same as without the proxy; the replay visa64.dll beside the program answers it from
# that trace and reports a pass, and a replay of another program's calls reports the divergence.
#
# Usage: wine_trace_test.sh WINE BIN_DIR   (BIN_DIR: build/windows/bin, with trace_subject.exe, the simulated
# visa64.dll, visatrace/visa64.dll and replayvisa/visa64.dll)
set -eu
wine=$1
bin=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/vexlo-wine-trace-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
winpath() { echo "Z:$1" | sed 's|/|\\|g'; }

mkdir "$work/plain" "$work/traced" "$work/replay"
cp "$bin/trace_subject.exe" "$bin/visa64.dll" "$work/plain/"
cp "$bin/trace_subject.exe" "$bin/visatrace/visa64.dll" "$work/traced/"
cp "$bin/trace_subject.exe" "$bin/replayvisa/visa64.dll" "$work/replay/"
for dll in "$bin"/*.dll; do
  case $(basename "$dll") in visa64.dll) ;; *) cp "$dll" "$work/replay/" ;; esac
done

# Untraced: the program beside the simulated VISA.
"$wine" "$work/plain/trace_subject.exe" exit 20 > "$work/plain.out" 2> "$work/plain.err" || fail "plain run: $(cat "$work/plain.err")"

# Traced: the proxy beside it, the simulated VISA named by full path.
VEXLO_TRACE_VISA=$(winpath "$bin/visa64.dll") VEXLO_TRACE_FILE=$(winpath "$work/t.jsonl") \
  "$wine" "$work/traced/trace_subject.exe" exit 20 > "$work/traced.out" 2> "$work/traced.err" ||
  fail "traced run: $(cat "$work/traced.err")"
cmp -s "$work/plain.out" "$work/traced.out" || fail "the program saw something else under the proxy"
[ -s "$work/t.jsonl" ] || fail "no trace written: $(cat "$work/traced.err")"
lines=$(wc -l < "$work/t.jsonl")
[ "$lines" -eq $((1 + 3 + 20 + 2)) ] || fail "trace has $lines lines, wanted 26"
head -1 "$work/t.jsonl" | grep -q '"vexlo_trace":1' || fail "no header: $(head -1 "$work/t.jsonl")"
head -1 "$work/t.jsonl" | grep -qi 'visa64.dll' || fail "header does not name the VISA DLL: $(head -1 "$work/t.jsonl")"
grep -c '"fn":"viIn32","vi":[0-9]*,"space":11,"offset":36,' "$work/t.jsonl" | grep -qx 20 || fail "the 20 reads of MODULE_STATUS are not all there"

# Without a VISA to forward to: said once on standard error, every call fails.
VEXLO_TRACE_VISA='Z:\no\such\visa64.dll' VEXLO_TRACE_FILE=$(winpath "$work/none.jsonl") \
  "$wine" "$work/traced/trace_subject.exe" exit 2 > /dev/null 2> "$work/none.err" || true
[ "$(grep -c 'vexlo-visatrace: cannot load' "$work/none.err")" -eq 1 ] || fail "missing VISA not said once: $(cat "$work/none.err")"

# Replay of the recorded trace: the same output, a pass.
VEXLO_REPLAY_FILE=$(winpath "$work/t.jsonl") VEXLO_REPLAY_REPORT=$(winpath "$work/report.txt") \
  "$wine" "$work/replay/trace_subject.exe" exit 20 > "$work/replay.out" 2> "$work/replay.err" ||
  fail "replay run: $(cat "$work/replay.err")"
cmp -s "$work/plain.out" "$work/replay.out" || fail "the replayed program saw something else"
grep -q '^replay: passed' "$work/report.txt" || fail "replay did not pass: $(cat "$work/report.txt" "$work/replay.err")"

# Replay with more reads than recorded: the first extra call diverges.
rm -f "$work/report.txt"
VEXLO_REPLAY_FILE=$(winpath "$work/t.jsonl") VEXLO_REPLAY_REPORT=$(winpath "$work/report.txt") \
  "$wine" "$work/replay/trace_subject.exe" exit 21 > /dev/null 2>&1 || true
grep -q '^replay: diverged at call 24 of 25' "$work/report.txt" || fail "no divergence reported: $(cat "$work/report.txt")"
grep -q 'recorded: viClose' "$work/report.txt" || fail "the recorded side is not shown: $(cat "$work/report.txt")"
grep -q 'made:     viIn32 MODULE_STATUS (bar0 0x024)' "$work/report.txt" || fail "the made side is not decoded: $(cat "$work/report.txt")"
echo "proxy and replay DLLs under Wine: ok"
