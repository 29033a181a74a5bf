#!/bin/sh
# The floors of the driver: each folder of src/ includes only its own floor and the floors below it. From the
# bottom: access and platform; core; storage; analog; waveform; timing; maintenance; session (open, close and
# bring-up, which use everything). Prints every include that points up and fails if there is one; also every
# source file of src/ that CMakeLists.txt does not list (the library is built from the list alone).
# Usage: check_floors.sh SOURCE_DIR
set -eu
src="${1:-.}/src"
floor() {
  case "$1" in
    access|platform) echo 0 ;;
    core) echo 1 ;;
    storage) echo 2 ;;
    analog) echo 3 ;;
    waveform) echo 4 ;;
    timing) echo 5 ;;
    maintenance) echo 6 ;;
    session) echo 7 ;;
    *) echo unknown ;;
  esac
}
status=0
for dir in "$src"/*/; do
  room=$(basename "$dir")
  own=$(floor "$room")
  if [ "$own" = unknown ]; then
    echo "src/$room: a folder without a floor (add it to tests/check_floors.sh and ARCHITECTURE.md)"
    status=1
    continue
  fi
  for file in "$dir"*; do
    [ -f "$file" ] || continue
    # #include "room/name.h": the first path component names the floor
    grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]*/' "$file" | while IFS= read -r line; do
      target=$(printf '%s\n' "$line" | sed 's/^[^"]*"\([^"/]*\)\/.*/\1/')
      other=$(floor "$target")
      [ "$other" = unknown ] && continue  # not a floor of src/
      if [ "$other" -gt "$own" ]; then
        echo "src/$room/$(basename "$file"):${line%%:*}: includes $target/ from a lower floor ($room)"
        echo up >&3
      fi
    done 3>>"${TMPDIR:-/tmp}/vexlo_floors.$$"
  done
done
if [ -s "${TMPDIR:-/tmp}/vexlo_floors.$$" ]; then status=1; fi
for file in "$src"/*/*.cpp; do
  name="src/${file#"$src"/}"
  if ! grep -q "^[[:space:]]*\(list(APPEND VEXLO_CORE_SOURCES \)\?$name\([[:space:])]\|\$\)" "${1:-.}/CMakeLists.txt"; then
    echo "$name: not listed among the driver's sources in CMakeLists.txt"
    status=1
  fi
done
rm -f "${TMPDIR:-/tmp}/vexlo_floors.$$"
[ "$status" -eq 0 ] && echo "every include of src/ points to its own floor or one below"
exit "$status"
