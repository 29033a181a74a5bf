#!/bin/sh
# vexlo without the module server's half says what the whole tool (vexlo-remote) says where the command set shows
# (help, completion, an unknown subcommand), runs the commands that need the half through it, and, without it,
# names the file it looked for and fails.
# Usage: cli_server_half.sh VEXLO VEXLO_REMOTE
set -u
vexlo=$1 remote=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME="$work/state"
unset VEXLO_SIM_STATE VEXLO_SERVER
fails=0
fail() { echo "$*"; fails=1; }

# same_as_whole ARGS...: both programs print the same and exit alike (the program's name in the usage lines aside)
same_as_whole() {
    "$vexlo" "$@" >"$work/out" 2>&1; code=$?
    { "$remote" "$@"; echo $? >"$work/whole.code"; } 2>&1 | sed "s|$remote|$vexlo|g" >"$work/whole"
    whole=$(cat "$work/whole.code")
    if ! cmp -s "$work/out" "$work/whole" || [ "$code" != "$whole" ]; then
        fail "vexlo $*: differs from the whole tool (exit $code, $whole):"; diff "$work/out" "$work/whole" | head -5
    fi
}
same_as_whole --help
grep -q '^  serve ' "$work/out" || fail "vexlo --help lists no serve"
same_as_whole completion commands
same_as_whole completion bash
same_as_whole serv
same_as_whole serve --help

# Without the whole tool beside it (nor installed), a command that needs it fails naming the file; others run.
mkdir "$work/bin"
cp "$vexlo" "$work/bin/vexlo"
"$work/bin/vexlo" --version >/dev/null 2>"$work/err" || { fail "vexlo --version without vexlo-remote:"; cat "$work/err"; }
for line in "serve --listen 127.0.0.1:0" "--server 127.0.0.1:1 info" "--json --server=127.0.0.1:1 info"; do
    # shellcheck disable=SC2086
    "$work/bin/vexlo" $line >"$work/out" 2>"$work/err"; code=$?
    [ "$code" = 1 ] || fail "vexlo $line without vexlo-remote: exit $code, wanted 1"
    grep -q "there is no .*vexlo-remote (nor $work/bin/vexlo-remote)" "$work/err" ||
        { fail "vexlo $line without vexlo-remote does not name the file:"; cat "$work/err"; }
done
grep -q '"tool": "this command needs the tool' "$work/out" || { fail "no JSON error with --json:"; cat "$work/out"; }
VEXLO_SERVER=127.0.0.1:1 "$work/bin/vexlo" info >/dev/null 2>"$work/err" && fail "VEXLO_SERVER without vexlo-remote ran"
grep -q "vexlo-remote" "$work/err" || { fail "VEXLO_SERVER without vexlo-remote:"; cat "$work/err"; }
VEXLO_SERVER= "$work/bin/vexlo" --version >/dev/null 2>"$work/err" || { fail "empty VEXLO_SERVER:"; cat "$work/err"; }
exit $fails
