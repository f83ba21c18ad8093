#!/usr/bin/env bash
# Installs the package on this machine as a user would (apt-get install ./varnaby_*.deb, which brings
# what it depends on), runs the installed varnaby --version, finds its manual page, starts it from a fresh
# home under Xvfb until its window shows and its database is in the data home, then removes the package
# and checks that the program is gone and the data stayed. Needs root and apt; changes the machine, so it
# is not part of the usual test run.
#
#   package_scenario.sh BUILD_DIR VERSION X11_HELPER
set -euo pipefail
BUILD=$1
VERSION=$2
HELPER=$3
WORK=$(mktemp -d "${TMPDIR:-/tmp}/varnaby-scenario.XXXXXX")
chmod 755 "$WORK"
APP_PID=""
XVFB_PID=""
installed_here=false
finish() {
    [[ -n $APP_PID ]] && kill -KILL "$APP_PID" 2>/dev/null || true
    [[ -n $XVFB_PID ]] && kill "$XVFB_PID" 2>/dev/null || true
    if $installed_here; then
        DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq varnaby >/dev/null 2>&1 || true
    fi
    rm -rf "$WORK"
}
trap finish EXIT
fail() {
    echo "FAIL: $*" >&2
    for log in "$WORK"/*.txt; do
        [[ -f $log ]] && { echo "--- $log" >&2; cat "$log" >&2; }
    done
    exit 1
}

if [[ $(id -u) -ne 0 ]] || ! command -v apt-get >/dev/null; then
    echo "SKIP: installing a package needs root and apt"
    exit 77
fi
if dpkg-query -W -f='${Status}' varnaby 2>/dev/null | grep -q "install ok installed"; then
    echo "SKIP: varnaby is installed on this machine already; this scenario would replace it"
    exit 77
fi

cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$WORK/out" >"$WORK/cpack.txt" 2>&1 || fail "cpack"
DEB="$WORK/out/varnaby_${VERSION}_$(dpkg --print-architecture).deb"
# apt reads a local package as its own sandbox user, which must be able to reach it.
chmod -R a+rX "$WORK/out"

installed_here=true
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$DEB" >"$WORK/install.txt" 2>&1 || fail "apt-get install"
[[ $(command -v varnaby) == /usr/bin/varnaby ]] || fail "varnaby is not /usr/bin/varnaby"
[[ $(varnaby --version) == "Varnaby $VERSION" ]] || fail "installed --version: $(varnaby --version)"
[[ $(man -w varnaby) == /usr/share/man/man1/varnaby.1.gz ]] || fail "man -w varnaby: $(man -w varnaby 2>&1)"

# A fresh home: the program, started as the menu starts it, makes its data home there.
export HOME="$WORK/home"
mkdir -m 700 "$HOME"
unset XDG_DATA_HOME XDG_CONFIG_HOME VARNABY_DATA_DIR VARNABY_DATABASE_URL QT_QPA_PLATFORM
for display in $(seq 90 120); do
    [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]] || break
done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$WORK/xvfb.txt" 2>&1 &
XVFB_PID=$!
export DISPLAY=":$display"
for _ in $(seq 100); do
    [[ -e /tmp/.X11-unix/X$display ]] && break
    sleep 0.1
done

varnaby >"$WORK/app.txt" 2>&1 &
APP_PID=$!
DB="$HOME/.local/share/varnaby/varnaby.db"
"$HELPER" wait-title "Varnaby - Behavioral Health Invoicing" 60 || fail "no main window"
grep -qxF "Database initialized at: $DB" "$WORK/app.txt" || fail "no database in the data home"
kill -TERM "$APP_PID"
status=0
wait "$APP_PID" || status=$?
APP_PID=""
[[ $status -eq 0 ]] || fail "exit status $status after SIGTERM"

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq varnaby >"$WORK/remove.txt" 2>&1 || fail "apt-get remove"
installed_here=false
[[ ! -e /usr/bin/varnaby && ! -e /usr/libexec/varnaby ]] || fail "the program is still there after removal"
[[ ! -e /usr/share/applications/varnaby.desktop ]] || fail "the menu entry is still there after removal"
[[ -f $DB ]] || fail "the data went with the package"
[[ $(sqlite3 "$DB" "PRAGMA integrity_check") == ok ]] || fail "the data is damaged"
echo PASS
