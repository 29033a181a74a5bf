#!/bin/sh
# Wine for a run of the Windows tests, in the build tree's prefix.
#   start: the prefix made (or brought up to date) and its wineserver kept running until stop, so that every test
#          program starts on a running server and Wine's own processes. Each new wineserver starts those again (a
#          second or more), and whatever a test's program starts along with the server inherits that test's output,
#          which ctest then waits on until the server goes; here they are started with no output to hold.
#   make:  the prefix made, and its wineserver waited for (by the build, so that the registry is written out and
#          nothing is left running).
#   stop:  the wineserver and everything on it ended, and waited for, so that nothing is left running.
# Usage: wine_server.sh WINE WINESERVER make|start|stop   (WINEPREFIX set)
set -eu
wine=$1
wineserver=$2
case $3 in
  start)
    # Persistent for a while after its last program, should stop never come (a run broken off).
    mkdir -p "$WINEPREFIX"
    "$wineserver" -p600 </dev/null >/dev/null 2>&1
    "$wine" wineboot --init </dev/null >/dev/null 2>&1
    ;;
  make)
    mkdir -p "$WINEPREFIX"
    "$wine" wineboot --init </dev/null >/dev/null 2>&1
    "$wineserver" -w
    ;;
  stop)
    "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    "$wineserver" -w
    ;;
  *)
    echo "usage: $0 WINE WINESERVER make|start|stop" >&2
    exit 2
    ;;
esac
