#!/usr/bin/env bash
# cmake --install into a fresh prefix: the program, its launcher, the desktop entry (valid), the icons, the
# metainfo and the manual page. The installed launcher starts the program on the data folder in the user's
# data home, or on the one VARNABY_DATA_DIR names.
#
#   install_test.sh BUILD_DIR DESKTOP_FILE_VALIDATE
set -euo pipefail
BUILD=$1
VALIDATE=$2
WORK=$(mktemp -d "${TMPDIR:-/tmp}/varnaby-install.XXXXXX")
APP_PID=""
finish() {
    [[ -n $APP_PID ]] && kill -KILL "$APP_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap finish EXIT
fail() {
    echo "FAIL: $*" >&2
    [[ -f $WORK/out.txt ]] && cat "$WORK/out.txt" >&2
    exit 1
}

cmake --install "$BUILD" --prefix "$WORK/prefix" >/dev/null
P="$WORK/prefix"
[[ -x $P/bin/varnaby ]] || fail "no launcher in bin"
[[ -x $P/libexec/varnaby/varnaby ]] || fail "no program in libexec/varnaby"
[[ -f $P/share/applications/varnaby.desktop ]] || fail "no desktop entry"
[[ -f $P/share/icons/hicolor/scalable/apps/varnaby.svg ]] || fail "no icon"
for size in 16 22 24 32 48 64 128 256; do
    [[ -f $P/share/icons/hicolor/${size}x${size}/apps/varnaby.png ]] || fail "no ${size}x${size} icon"
done
[[ -f $P/share/metainfo/org.varnaby.varnaby.metainfo.xml ]] || fail "no metainfo"
[[ -f $P/share/man/man1/varnaby.1.gz ]] || fail "no manual page"
"$VALIDATE" "$P/share/applications/varnaby.desktop" || fail "the installed desktop entry is not valid"
grep -qx 'Exec=varnaby' "$P/share/applications/varnaby.desktop" || fail "the entry does not start varnaby"
grep -qx 'Icon=varnaby' "$P/share/applications/varnaby.desktop" || fail "the entry has not the icon"

# Started through the launcher, the program makes its database in the data home, then ends cleanly.
export XDG_DATA_HOME="$WORK/home/share"
QT_QPA_PLATFORM=offscreen "$P/bin/varnaby" >"$WORK/out.txt" 2>"$WORK/err.txt" &
APP_PID=$!
DB="$XDG_DATA_HOME/varnaby/varnaby.db"
for _ in $(seq 300); do
    grep -qxF "Database initialized at: $DB" "$WORK/out.txt" && break
    sleep 0.1
done
grep -qxF "Database initialized at: $DB" "$WORK/out.txt" || fail "no database in the data home"
kill -TERM "$APP_PID"
status=0
wait "$APP_PID" || status=$?
APP_PID=""
[[ $status -eq 0 ]] || fail "exit status $status after SIGTERM"
[[ $(stat -c %a "$XDG_DATA_HOME/varnaby") == 700 ]] || fail "data folder mode"
[[ ! -e $P/libexec/varnaby/data ]] || fail "a data folder beside the installed program"

# A data folder named by the user wins over the data home.
OWN="$WORK/own folder"
VARNABY_DATA_DIR=$OWN QT_QPA_PLATFORM=offscreen "$P/bin/varnaby" >"$WORK/out.txt" 2>"$WORK/err.txt" &
APP_PID=$!
for _ in $(seq 300); do
    grep -qxF "Database initialized at: $OWN/varnaby.db" "$WORK/out.txt" && break
    sleep 0.1
done
grep -qxF "Database initialized at: $OWN/varnaby.db" "$WORK/out.txt" || fail "VARNABY_DATA_DIR not used"
kill -TERM "$APP_PID"
status=0
wait "$APP_PID" || status=$?
APP_PID=""
[[ $status -eq 0 ]] || fail "exit status $status after SIGTERM"
echo PASS
