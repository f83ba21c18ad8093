#!/usr/bin/env bash
# Makes the Debian package from this build with cpack and reads it as dpkg does: the file name, the
# control fields (the version, Depends worked out from the binary beside the runtime packages), the files
# and their owners and modes; then checks the unpacked desktop entry, metainfo, icons and manual page and
# starts the packaged program through its launcher for --version and --help.
#
#   package_test.sh BUILD_DIR VERSION
set -euo pipefail
BUILD=$1
VERSION=$2
WORK=$(mktemp -d "${TMPDIR:-/tmp}/varnaby-package.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$WORK/out" >"$WORK/cpack.log" 2>&1 ||
    { cat "$WORK/cpack.log" >&2; exit 1; }
ARCH=$(dpkg --print-architecture)
DEB="$WORK/out/varnaby_${VERSION}_${ARCH}.deb"
[[ -f $DEB ]] || { fail "no $(basename "$DEB"): $(ls "$WORK/out")"; exit 1; }

field() { dpkg-deb --field "$DEB" "$1"; }
[[ $(field Package) == varnaby ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$VERSION" ]] || fail "Version: $(field Version)"
[[ $(field Architecture) == "$ARCH" ]] || fail "Architecture: $(field Architecture)"
[[ -n $(field Section) && -n $(field Maintainer) ]] || fail "no Section or Maintainer"
description=$(field Description)
[[ $(wc -l <<<"$description") -ge 3 ]] || fail "Description has no long text: $description"

# Depends lists packages, each maybe with a version: one name a line.
names() { tr ',|' '\n\n' <<<"$1" | sed -E 's/^ *//; s/ *\(.*//; /^$/d'; }
depends=$(names "$(field Depends)")
for pattern in '^libqt6core6' '^libqt6widgets6' '^libqt6charts6' '^libsqlite3-0$' '^libpq5$' '^libhpdf-' \
    '^qt6-qpa-plugins$' '^fonts-liberation2$' '^fonts-noto-color-emoji$'; do
    grep -qE "$pattern" <<<"$depends" || fail "Depends names nothing like $pattern: $(field Depends)"
done
grep -qx postgresql-client <<<"$(names "$(field Recommends)")" || fail "Recommends: $(field Recommends)"

dpkg-deb --contents "$DEB" >"$WORK/contents"
declare -A expected_modes=(
    [./usr/bin/varnaby]=-rwxr-xr-x
    [./usr/libexec/varnaby/varnaby]=-rwxr-xr-x
    [./usr/share/applications/varnaby.desktop]=-rw-r--r--
    [./usr/share/metainfo/org.varnaby.varnaby.metainfo.xml]=-rw-r--r--
    [./usr/share/man/man1/varnaby.1.gz]=-rw-r--r--
    [./usr/share/icons/hicolor/scalable/apps/varnaby.svg]=-rw-r--r--
)
for size in 16 22 24 32 48 64 128 256; do
    expected_modes[./usr/share/icons/hicolor/${size}x${size}/apps/varnaby.png]=-rw-r--r--
done
for path in "${!expected_modes[@]}"; do
    line=$(awk -v p="$path" '$6 == p' "$WORK/contents")
    [[ -n $line ]] || { fail "$path is not in the package"; continue; }
    read -r mode owner _ <<<"$line"
    [[ $mode == "${expected_modes[$path]}" && $owner == root/root ]] || fail "$path: $mode $owner"
done
# Only the program's own files: nothing outside /usr, nothing the user's data could be mistaken for.
outside=$(awk '$6 != "./" && $6 !~ /^\.\/usr(\/|$)/' "$WORK/contents")
[[ -z $outside ]] || fail "files outside /usr: $outside"

ROOT="$WORK/root"
dpkg-deb --extract "$DEB" "$ROOT"
desktop-file-validate "$ROOT/usr/share/applications/varnaby.desktop" || fail "desktop entry not valid"
appstreamcli validate --no-net --strict "$ROOT/usr/share/metainfo/org.varnaby.varnaby.metainfo.xml" ||
    fail "metainfo not valid"

for size in 16 22 24 32 48 64 128 256; do
    icon="$ROOT/usr/share/icons/hicolor/${size}x${size}/apps/varnaby.png"
    file -b "$icon" | grep -q "^PNG image data, $size x $size," || fail "$icon: $(file -b "$icon")"
done

# The manual page: readable by man without a warning, and it documents every option that --help lists.
page="$ROOT/usr/share/man/man1/varnaby.1.gz"
gzip -t "$page" || fail "the manual page is not gzip"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$WORK/man.txt") || fail "man failed"
[[ -z $warnings ]] || fail "man warns: $warnings"
grep -q '^NAME' "$WORK/man.txt" && grep -q 'varnaby - ' "$WORK/man.txt" || fail "no NAME section"
for section in SYNOPSIS OPTIONS ENVIRONMENT FILES EXAMPLES; do
    grep -qx "$section" "$WORK/man.txt" || fail "no $section section"
done

# The packaged program, through its launcher, is this version, and its options are the manual's.
launcher="$ROOT/usr/bin/varnaby"
[[ $(env -u DISPLAY "$launcher" --version) == "Varnaby $VERSION" ]] || fail "packaged --version"
options=$(env -u DISPLAY "$launcher" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u)
[[ -n $options ]] || fail "packaged --help lists no option"
for option in $options VARNABY_DATA_DIR VARNABY_DATABASE_URL; do
    grep -q -- "$option" "$WORK/man.txt" || fail "the manual page does not document $option"
done

[[ $failures -eq 0 ]] || exit 1
echo PASS
