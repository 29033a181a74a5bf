#!/bin/sh
# Installs the build tree into a scratch prefix, then builds a project outside the tree against it twice: through
# find_package(VexloFundamental) and through pkg-config. Both programs, and the installed vexlo, must run.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -eu
build="$1"
source="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export VEXLO_SIM_STATE=0
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
cmake -S "$source/tests/install" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >"$work/configure.log"
cmake --build "$work/consumer" >"$work/build.log"
"$work/consumer/consumer" | grep -q VX1610
PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --exists vexlo_fundamental
# shellcheck disable=SC2046
cc "$source/tests/install/consumer.c" -o "$work/pc_consumer" $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs vexlo_fundamental) -Wl,-rpath,"$work/prefix/lib"
"$work/pc_consumer" | grep -q VX1610
"$work/prefix/bin/vexlo" --ephemeral --json info | grep -q '"serial_number"'
echo "install tree: find_package, pkg-config and the installed vexlo all work"
