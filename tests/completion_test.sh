#!/bin/bash
# The bash completion printed by the tool completes a subcommand, a nested subcommand and an option.
# Usage: completion_test.sh VEXLO
set -u
source <("$1" completion bash)
fails=0
# expect "WORDS TYPED" CANDIDATE: completing the last word offers CANDIDATE
expect() {
    read -r -a COMP_WORDS <<< "$1"
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    COMPREPLY=()
    _vexlo
    if [[ " ${COMPREPLY[*]} " != *" $2 "* ]]; then
        echo "completing '$1' offers '${COMPREPLY[*]}', not '$2'"
        fails=1
    fi
}
expect "vexlo tri" trigger
expect "vexlo trigger so" source
expect "vexlo sim fault cl" clear
expect "vexlo dc --js" --json
expect "vexlo selftest --ext" --extended
exit $fails
