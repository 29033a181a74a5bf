#!/bin/sh
# Checks the export and import tables of the Windows DLL: it exports exactly the Vexlo_* functions declared in
# the public header, under their plain names; it imports the six VISA functions from the VISA DLL; and it
# imports no MinGW runtime DLL (the GCC runtime is linked in), so it needs nothing beside it but the VISA DLL.
# Usage: check_dll_exports.sh OBJDUMP DLL HEADER [VISA_DLL_NAME]
set -eu
objdump=$1
dll=$2
header=$3
visa=${4:-visa64.dll}
table=$("$objdump" -p "$dll")
declared=$(grep -o 'Vexlo_[A-Za-z]*(' "$header" | tr -d '(' | sort -u)
exported=$(echo "$table" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
status=0
for s in $declared; do echo "$exported" | grep -qx "$s" || { echo "declared but not exported: $s"; status=1; }; done
for s in $exported; do echo "$declared" | grep -qx "$s" || { echo "exported but not declared: $s"; status=1; }; done
dups=$(echo "$exported" | uniq -d)
[ -z "$dups" ] || { echo "exported twice: $dups"; status=1; }
# Imports, by DLL: "DLL Name: X" heads each DLL's list of names.
imports=$(echo "$table" | sed -n '/^The Import Tables/,/^The Export Tables\|^PE File Base Relocations/p' |
  awk '/DLL Name:/ {dll = tolower($3); next} dll != "" && NF >= 3 && $1 ~ /^[0-9a-f]+$/ {print dll, $3}')
for f in viOpenDefaultRM viOpen viClose viGetAttribute viIn32 viOut32; do
  echo "$imports" | grep -qx "$(echo "$visa" | tr 'A-Z' 'a-z') $f" || { echo "not imported from $visa: $f"; status=1; }
done
runtime=$(echo "$imports" | awk '{print $1}' | sort -u | grep -E '^(libstdc\+\+|libgcc|libwinpthread)' || true)
[ -z "$runtime" ] || { echo "imports MinGW runtime DLLs: $runtime"; status=1; }
echo "$(echo "$exported" | grep -c . || true) exports of $(echo "$declared" | wc -l) declared; imports from: $(echo "$imports" | awk '{print $1}' | sort -u | tr '\n' ' ')"
exit $status
