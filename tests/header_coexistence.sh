#!/bin/sh
# The public header beside a vendor's visa.h (the stand-in of tests/visa_standin): both orders, as C99, C11,
# C++17 and C++20, with one compiler family, under -Wall -Wextra -Wpedantic -Werror. Compile only.
# Usage: header_coexistence.sh NAME C-COMPILER C++-COMPILER SOURCE-DIR
# Exits 77 (skipped) when the compilers are not on this machine.
set -u
name=$1 cc=$2 cxx=$3 src=$4
if ! command -v "$cc" >/dev/null 2>&1 || ! command -v "$cxx" >/dev/null 2>&1; then
  echo "header coexistence with $name: skipped ($cc or $cxx not on this machine)"
  exit 77
fi
probe=$src/tests/header_coexistence/probe.c
flags="-fsyntax-only -Wall -Wextra -Wpedantic -Werror -I$src/include -I$src/tests/visa_standin/include"
compiled=0 tried=0
for order in vexlo-first visa-first; do
  define=""
  [ "$order" = visa-first ] && define=-DVEXLO_VISA_FIRST
  for language in c99 c11 c++17 c++20; do
    case $language in
      c*+*) compiler=$cxx kind=c++ ;;
      *) compiler=$cc kind=c ;;
    esac
    tried=$((tried + 1))
    if out=$("$compiler" -x "$kind" -std="$language" $flags $define "$probe" 2>&1); then
      compiled=$((compiled + 1))
      echo "ok      $name $language $order"
    else
      echo "FAILED  $name $language $order"
      echo "$out" | head -20
    fi
  done
done
echo "header coexistence with $name: $compiled of $tried combinations compiled"
[ "$compiled" -eq "$tried" ]
