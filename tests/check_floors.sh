#!/bin/sh
# The floors of the driver: each folder of src/ includes only its own floor and the floors below it. From the
# bottom: access and platform; core; storage; analog; waveform; timing; maintenance; session (open, close and
# bring-up, which use everything). Prints every include that points up and fails if there is one; also every
# source file of src/ that CMakeLists.txt does not list (the library is built from the list alone).
# Usage: check_floors.sh SOURCE_DIR
set -eu
src="${1:-.}/src"
# The floor of each folder, from the bottom: one list, for the folder check here and the include check below.
FLOORS="access=0 platform=0 core=1 storage=2 analog=3 waveform=4 timing=5 maintenance=6 session=7"
status=0
for dir in "$src"/*/; do
  room=$(basename "$dir")
  case " $FLOORS " in
    *" $room="*) ;;
    *)
      echo "src/$room: a folder without a floor (add it to tests/check_floors.sh and ARCHITECTURE.md)"
      status=1
      ;;
  esac
done
# The includes of every file, in one pass of awk (a process per include line made this a second of processor
# time). Files of folders without a floor are not checked.
find "$src" -mindepth 2 -maxdepth 2 -type f -exec awk -v src="$src" -v floors="$FLOORS" '
  function floor(room) { return (room in floorOf) ? floorOf[room] : -1 }
  BEGIN {
    n = split(floors, pairs, " ")
    for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); floorOf[kv[1]] = kv[2] + 0 }
  }
  BEGIN { bad = 0 }
  FNR == 1 {
    path = substr(FILENAME, length(src) + 2)
    room = path; sub(/\/.*/, "", room)
    name = path; sub(/.*\//, "", name)
    own = floor(room)
  }
  # #include "room/name.h": the first path component names the floor
  own >= 0 && /^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"\/]*\// {
    target = $0; sub(/^[^"]*"/, "", target); sub(/\/.*/, "", target)
    other = floor(target)
    if (other < 0) next  # not a floor of src/
    if (other > own) {
      print "src/" room "/" name ":" FNR ": includes " target "/ from a lower floor (" room ")"
      bad = 1
    }
  }
  END { exit bad }
' {} + || status=1
for file in "$src"/*/*.cpp; do
  name="src/${file#"$src"/}"
  if ! grep -q "^[[:space:]]*\(list(APPEND VEXLO_CORE_SOURCES \)\?$name\([[:space:])]\|\$\)" "${1:-.}/CMakeLists.txt"; then
    echo "$name: not listed among the driver's sources in CMakeLists.txt"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "every include of src/ points to its own floor or one below"
exit "$status"
