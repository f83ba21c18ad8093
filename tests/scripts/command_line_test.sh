#!/usr/bin/env bash
# The real program's --help, --version and refusals: their output and exit status, and that none of them
# opens a window or a database. The program runs with no display it could use and a data folder and a
# server that it would have to create or reach, so that opening either would show.
#
#   command_line_test.sh VARNABY VERSION
set -euo pipefail
VARNABY=$1
VERSION=$2
WORK=$(mktemp -d "${TMPDIR:-/tmp}/varnaby-options.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() {
    echo "FAIL [$*]" >&2
    echo "--- stdout" >&2 && cat "$WORK/out" >&2
    echo "--- stderr" >&2 && cat "$WORK/err" >&2
    failures=$((failures + 1))
}

export VARNABY_DATA_DIR="$WORK/data"
export VARNABY_DATABASE_URL="postgresql://nobody@127.0.0.1:1/none?connect_timeout=2"
export XDG_CONFIG_HOME="$WORK/config"
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

# Runs the program with the arguments given; its status in $status, its output in $WORK/out and err.
run() {
    status=0
    timeout 20 "$VARNABY" "$@" >"$WORK/out" 2>"$WORK/err" || status=$?
}

# Nothing the program reads or writes for a start may exist afterwards.
untouched() {
    [[ ! -e $VARNABY_DATA_DIR && ! -e $XDG_CONFIG_HOME ]]
}

for help in --help -h; do
    run "$help"
    [[ $status -eq 0 ]] || fail "$help: exit status $status"
    [[ ! -s $WORK/err ]] || fail "$help: wrote to stderr"
    head -n1 "$WORK/out" | grep -qx 'Usage: varnaby \[options\]' || fail "$help: no usage line"
    for word in --help --version --database --copy-to VARNABY_DATA_DIR VARNABY_DATABASE_URL; do
        grep -q -- "$word" "$WORK/out" || fail "$help: does not name $word"
    done
    grep -q "Starting Varnaby" "$WORK/out" && fail "$help: started the program"
    untouched || fail "$help: made the data folder or the configuration"
done

for version in --version -v; do
    run "$version"
    [[ $status -eq 0 ]] || fail "$version: exit status $status"
    [[ $(cat "$WORK/out") == "Varnaby $VERSION" ]] || fail "$version: not 'Varnaby $VERSION'"
    [[ ! -s $WORK/err ]] || fail "$version: wrote to stderr"
    untouched || fail "$version: made the data folder or the configuration"
done

# Each refusal names what it refuses, shows the usage on stderr, prints nothing on stdout and exits 2.
refusals=(
    "--bogus|bogus"
    "--help --bogus|bogus"
    "--databse=x.db|databse"
    "--copy-to|copy-to"
    "-platform offscreen|p"
    "invoices.db|invoices.db"
)
for refusal in "${refusals[@]}"; do
    read -r -a arguments <<<"${refusal%|*}"
    named=${refusal#*|}
    run "${arguments[@]}"
    [[ $status -eq 2 ]] || fail "${arguments[*]}: exit status $status, not 2"
    [[ ! -s $WORK/out ]] || fail "${arguments[*]}: wrote to stdout"
    grep -q -- "$named" <(head -n1 "$WORK/err") || fail "${arguments[*]}: the first line does not name '$named'"
    grep -qx 'Usage: varnaby \[options\]' "$WORK/err" || fail "${arguments[*]}: no usage on stderr"
    untouched || fail "${arguments[*]}: made the data folder or the configuration"
done

[[ $failures -eq 0 ]] || exit 1
echo PASS
