#!/bin/sh
# Starts the browser ($VEXLO_CHROMIUM) with the features of $VEXLO_CHROMIUM_DISABLE_FEATURES turned off too.
# Chromium keeps only the last --disable-features of its command line, and Playwright passes one of its own: a
# second would turn Playwright's back on, so the features are added to that one here.
set -eu
added=false
for arg; do
  shift
  case $arg in
    --disable-features=*) arg=$arg,$VEXLO_CHROMIUM_DISABLE_FEATURES added=true ;;
  esac
  set -- "$@" "$arg"
done
if ! $added; then set -- "$@" "--disable-features=$VEXLO_CHROMIUM_DISABLE_FEATURES"; fi
exec "$VEXLO_CHROMIUM" "$@"
