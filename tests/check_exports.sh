#!/bin/sh
# Checks the dynamic symbol table of the shared library: every defined function is a Vexlo_* export declared
# in the public header, and the six VISA functions are undefined (bound at load time to a VISA library).
# With --all, every one of the header's exports must be present.
set -eu
lib=$1
header=$2
all=${3:-}
declared=$(grep -o 'Vexlo_[A-Za-z]*(' "$header" | tr -d '(' | sort -u)
defined=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbRr]$/ {print $3}' | sed 's/@.*//' | sort -u)
status=0
for s in $defined; do
  case "$s" in
    Vexlo_*) echo "$declared" | grep -qx "$s" || { echo "exported but not declared: $s"; status=1; } ;;
    _init|_fini|_edata|_end|__bss_start) ;;
    *) echo "unexpected export: $s"; status=1 ;;
  esac
done
# The VISA functions are never resolved inside the driver; with --all, all six are imported.
undefined=$(nm -D --undefined-only "$lib" | awk '{print $2}' | sed 's/@.*//')
for f in viOpenDefaultRM viOpen viClose viGetAttribute viIn32 viOut32; do
  if echo "$defined" | grep -qx "$f"; then echo "VISA function defined in the driver: $f"; status=1; fi
  if [ "$all" = "--all" ] && ! echo "$undefined" | grep -qx "$f"; then echo "not an undefined import: $f"; status=1; fi
done
if [ "$all" = "--all" ]; then
  for s in $declared; do echo "$defined" | grep -qx "$s" || { echo "declared but not exported: $s"; status=1; }; done
fi
count=$(echo "$defined" | grep -c '^Vexlo_' || true)
echo "$count Vexlo_* exports of $(echo "$declared" | wc -l) declared"
exit $status
