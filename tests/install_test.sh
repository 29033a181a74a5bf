#!/bin/sh
# Installs the build tree into a scratch prefix, then builds a project outside the tree against it twice: through
# find_package(VexloFundamental) and through pkg-config. Both programs, and the installed vexlo, must run: on the
# tests' fast clock where its library is given (tests/support/fast_clock.c), so that their first opens' mandated
# pauses do not spin a core for over a second each.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR [FAST_CLOCK_LIBRARY]
set -eu
build="$1"
source="$2"
fast_clock="${3:-}"
run() {
  if [ -n "$fast_clock" ]; then LD_PRELOAD="$fast_clock" "$@"; else "$@"; fi
}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export VEXLO_SIM_STATE=0
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
cmake -S "$source/tests/install" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >"$work/configure.log"
cmake --build "$work/consumer" >"$work/build.log"
run "$work/consumer/consumer" | grep -q VX1610
PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --exists vexlo_fundamental
# shellcheck disable=SC2046
cc "$source/tests/install/consumer.c" -o "$work/pc_consumer" $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs vexlo_fundamental) -Wl,-rpath,"$work/prefix/lib"
run "$work/pc_consumer" | grep -q VX1610
run "$work/prefix/bin/vexlo" --ephemeral --json info | grep -q '"serial_number"'
# The module server's commands: through the whole tool in the prefix's lib-exec folder, on its own RPATH.
if [ -e "$build/tools/vexlo-remote" ]; then "$work/prefix/bin/vexlo" serve --help | grep -q -- --listen; fi
echo "install tree: find_package, pkg-config and the installed vexlo all work"
