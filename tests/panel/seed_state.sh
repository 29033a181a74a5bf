#!/bin/sh
# The state folder the panel's browser tests start their panels from: a simulated module through its first open
# after power-up (the start-up sequence and the reset), made anew on every run by the tool under test.
# Usage: seed_state.sh FOLDER TOOL... (TOOL: the vexlo program, or the emulator and vexlo.exe)
set -eu
folder=$1
shift
rm -rf "$folder"
VEXLO_SIM_STATE=$folder "$@" info >/dev/null
