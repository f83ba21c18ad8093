#!/usr/bin/env bash
# scripts/run --move-only, on a copy of the script in a fresh tree: a database left in the build folder
# moves once to the data home, whole; one already at the data home is never replaced.
#
#   run_move_test.sh PATH_TO_SCRIPTS_RUN
set -euo pipefail
RUN_SCRIPT=$1
WORK=$(mktemp -d "${TMPDIR:-/tmp}/varnaby-move.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A tree laid out like a clone, with a database of $2 invoices at the old place.
make_tree() {
    local tree=$1 rows=$2
    mkdir -p "$tree/scripts" "$tree/build/src/data"
    cp "$RUN_SCRIPT" "$tree/scripts/run"
    sqlite3 "$tree/build/src/data/varnaby.db" \
        "CREATE TABLE invoices (id INTEGER PRIMARY KEY, invoice_number TEXT);
         WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows)
         INSERT INTO invoices (invoice_number) SELECT 'VN-' || i FROM n;"
}

rows_in() { sqlite3 "$1" "SELECT COUNT(*) FROM invoices"; }

# 1. Moved once, nothing lost, into a private folder; a second run finds nothing to move.
make_tree "$WORK/a" 250
export XDG_DATA_HOME="$WORK/a-home/share"
out=$("$WORK/a/scripts/run" --move-only)
NEW="$XDG_DATA_HOME/varnaby/varnaby.db"
[[ $out == "Moved your data to $NEW" ]] || fail "unexpected output: $out"
[[ ! -e $WORK/a/build/src/data/varnaby.db ]] || fail "the old database is still there"
[[ $(rows_in "$NEW") == 250 ]] || fail "rows after the move: $(rows_in "$NEW")"
[[ $(sqlite3 "$NEW" "PRAGMA integrity_check") == ok ]] || fail "the moved database is damaged"
[[ $(stat -c %a "$XDG_DATA_HOME/varnaby") == 700 ]] || fail "data folder mode $(stat -c %a "$XDG_DATA_HOME/varnaby")"
out=$("$WORK/a/scripts/run" --move-only)
[[ -z $out ]] || fail "a second run said: $out"
[[ $(rows_in "$NEW") == 250 ]] || fail "rows after a second run: $(rows_in "$NEW")"

# 2. A database already at the new place is kept, and the old one is left alone.
make_tree "$WORK/b" 7
export XDG_DATA_HOME="$WORK/a-home/share"
out=$("$WORK/b/scripts/run" --move-only)
[[ -z $out ]] || fail "moved over an existing database: $out"
[[ $(rows_in "$NEW") == 250 ]] || fail "the existing database changed"
[[ $(rows_in "$WORK/b/build/src/data/varnaby.db") == 7 ]] || fail "the old database changed"

# 3. Without XDG_DATA_HOME, the data home under HOME.
make_tree "$WORK/c" 3
unset XDG_DATA_HOME
out=$(HOME="$WORK/c-home" "$WORK/c/scripts/run" --move-only)
[[ $out == "Moved your data to $WORK/c-home/.local/share/varnaby/varnaby.db" ]] || fail "HOME case: $out"
[[ $(rows_in "$WORK/c-home/.local/share/varnaby/varnaby.db") == 3 ]] || fail "HOME case lost rows"

# 4. Onto another file system (a copy, checked, then the old file removed), when the machine has one.
SHM=/dev/shm
if [[ -d $SHM && -w $SHM && $(stat -c %d "$SHM") != $(stat -c %d "$WORK") ]]; then
    make_tree "$WORK/d" 40
    HOME_D=$(mktemp -d "$SHM/varnaby-move.XXXXXX")
    trap 'rm -rf "$WORK" "$HOME_D"' EXIT
    out=$(XDG_DATA_HOME="$HOME_D" "$WORK/d/scripts/run" --move-only)
    [[ $out == "Moved your data to $HOME_D/varnaby/varnaby.db" ]] || fail "copy case: $out"
    [[ ! -e $WORK/d/build/src/data/varnaby.db ]] || fail "copy case: the old database is still there"
    [[ $(rows_in "$HOME_D/varnaby/varnaby.db") == 40 ]] || fail "copy case lost rows"
    [[ -z $(find "$HOME_D/varnaby" -name '.varnaby.db.moving*') ]] || fail "copy case left a partial file"
fi
echo PASS
