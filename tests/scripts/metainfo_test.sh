#!/usr/bin/env bash
# The AppStream metainfo as a software centre reads it: valid without errors, warnings or remarks, its
# newest release the project's version, its launchable the desktop entry that is installed, and each
# screenshot one of the README's pictures at the size it declares.
#
#   metainfo_test.sh SOURCE_DIR VERSION
set -euo pipefail
SOURCE=$1
VERSION=$2
METAINFO="$SOURCE/desktop/org.varnaby.varnaby.metainfo.xml"

appstreamcli validate --no-net --strict "$METAINFO"

python3 - "$METAINFO" "$VERSION" "$SOURCE" <<'PY'
import os, struct, sys, xml.etree.ElementTree as ET

metainfo, version, source = sys.argv[1:]
root = ET.parse(metainfo).getroot()
problems = []

releases = root.findall("releases/release")
if not releases or releases[0].get("version") != version:
    problems.append(f"the newest release is {releases[0].get('version') if releases else None}, not {version}")

launchable = root.find("launchable[@type='desktop-id']").text
if not os.path.isfile(os.path.join(source, "desktop", launchable)):
    problems.append(f"no desktop entry {launchable}")

def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])

images = root.findall("screenshots/screenshot/image")
if not images:
    problems.append("no screenshot")
for image in images:
    picture = os.path.join(source, "docs", image.text.rsplit("/", 1)[-1])
    if not os.path.isfile(picture):
        problems.append(f"{image.text}: no such picture in docs/")
        continue
    declared = (int(image.get("width")), int(image.get("height")))
    if png_size(picture) != declared:
        problems.append(f"{picture}: {png_size(picture)}, declared {declared}")

for problem in problems:
    print("FAIL:", problem, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
echo PASS
