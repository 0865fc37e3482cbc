#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds the .deb, then checks
# what a desktop and a package manager read of them.
# Usage: check_install.sh BUILD_DIR
set -euo pipefail
build=$1
app=org.quorvel.Quorvel
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/usr" >/dev/null
for f in bin/quorvel share/applications/$app.desktop share/metainfo/$app.metainfo.xml \
         share/icons/hicolor/32x32/apps/$app.png; do
  [ -e "$scratch/usr/$f" ] || { echo "not installed: $f"; exit 1; }
done
desktop-file-validate "$scratch/usr/share/applications/$app.desktop"
appstreamcli validate --no-net "$scratch/usr/share/metainfo/$app.metainfo.xml"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >/dev/null
deb=$(ls "$scratch"/pkg/*.deb)
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/quorvel ./usr/share/applications/$app.desktop \
         ./usr/share/icons/hicolor/32x32/apps/$app.png ./usr/share/metainfo/$app.metainfo.xml; do
  grep -qxF "$f" <<<"$listing" || { echo "the .deb lacks $f"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 fonts-liberation2; do
  grep -q "$d" <<<"$depends" || { echo "the .deb does not depend on $d: $depends"; exit 1; }
done
echo "installed files and the .deb are complete"
