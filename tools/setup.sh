#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Installs what building and testing Quorvel needs on Debian or Ubuntu, and
# only what is missing: safe to run again and again.
# Usage: tools/setup.sh [--list] [--windows] [--web] [extra Debian packages]
# --list installs nothing and changes nothing: it prints the Debian
# packages that the builds asked for need, one a line, and, with --windows
# or --web, a last line "deb-src" for the source entry they need (the
# release's rebuild, release/verify.py --rebuild, checks them so).
# --windows adds what the Windows cross build and its tests under wine need:
# the mingw-w64 compilers, wine, NSIS, icoutils, OCR, and a deb-src entry for
# the Debian archive (Qt for Windows is built from Debian's qt6-base source);
# and what a release's signatures and their checks need: osslsigncode
# (Authenticode; openssl for the tests' time-stamp server), GnuPG (which
# signs), gpgv and Sequoia's sqv (which check),
# 7-Zip and unzip (the files inside the setup and the zips); the release's
# apt repository: apt-ftparchive (apt-utils) makes it, dscverify
# (devscripts) checks the signed .dsc, and tools/fresh.sh's test of it
# serves it with nginx and runs piuparts.
# --web adds what the web build and its tests need: emscripten, binaryen,
# node, fontTools with Brotli (the page's face, cut down to its characters,
# as WOFF2), brotli, zip, dpkg-dev (the release's time from
# debian/changelog), Debian's Chromium with its WebDriver server, Firefox
# ESR, WebKitGTK's MiniBrowser, Selenium and a WebSocket client for their
# automation, OCR, and nginx and Caddy (the site behind each, from the
# configurations in packaging/web/); and the same deb-src entry, for the
# digests of the source packages that the page's notices name.
# Each of the two also installs the npm packages of its tests, as
# tests/npm/package-lock.json fixes them, into QUORVEL_NPM_CACHE, else
# /var/cache/quorvel-npm as root, else ~/.cache/quorvel-npm
# (XDG_CACHE_HOME/quorvel-npm when that is set), in its folder tests-npm/.
# Exit status: 0 when everything is installed (or listed); non-zero when an install
# fails (for the npm packages: a package does not match the lock).
set -euo pipefail

windows=false
web=false
list=false
while [ $# -gt 0 ]; do
  case $1 in
    --windows) windows=true; shift ;;
    --web) web=true; shift ;;
    --list) list=true; shift ;;
    *) break ;;
  esac
done

packages=(
  g++ build-essential cmake ninja-build pkg-config
  libgtest-dev libfast-float-dev libfmt-dev ngspice
  qt6-base-dev qt6-svg-dev
  desktop-file-utils appstream lintian reuse git dpkg-dev
  debhelper reprotest diffoscope-minimal faketime disorderfs autopkgtest
  fonts-liberation2 fontconfig
  xvfb x11-utils xdotool weston qt6-wayland openbox wmctrl
  dbus at-spi2-core python3 python3-pyatspi orca speech-dispatcher espeak-ng
  locales debootstrap man-db
  python3-debian python3-pytest python3-yaml python3-jsonschema gpg gpg-agent openssl
  "$@"
)
if $windows; then
  packages+=(g++-mingw-w64-x86-64-posix wine wine64 nsis icoutils tesseract-ocr dpkg-dev
             qt6-documentation-tools p7zip-full nodejs
             osslsigncode openssl gpg gpgv sqv unzip
             apt-utils devscripts piuparts nginx)
fi
if $web; then
  packages+=(emscripten binaryen nodejs python3-fonttools python3-brotli brotli zip dpkg-dev
             chromium chromium-driver firefox-esr libwebkit2gtk-4.1-0 python3-selenium
             python3-websocket tesseract-ocr nginx caddy)
fi

if $list; then
  printf '%s\n' "${packages[@]}" | awk '!seen[$0]++'
  if $windows || $web; then echo deb-src; fi
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian's nginx and caddy each start a web server of the system's own on
# port 80 once installed (nginx only when the port is free; a caddy that
# finds it taken fails, without failing the install). The web tests and the
# apt repository's (tools/fresh.sh) run their own, on free ports of
# 127.0.0.1, and need neither: those that this
# run installed are stopped and kept from starting at boot, so that nothing
# listens on port 80 for them. One that was here before is left as it was.
if $web || $windows; then
  for service in nginx caddy; do
    case " ${missing[*]:-} " in *" $service "*) ;; *) continue ;; esac
    if [ -d /run/systemd/system ]; then
      as_root systemctl disable --now --quiet "$service.service" ||
        echo "setup.sh: the system's $service is still enabled; the tests do not need it" >&2
    elif [ -x "/etc/init.d/$service" ]; then
      as_root "/etc/init.d/$service" stop >/dev/null 2>&1 || true  # not running: nothing to stop
      as_root update-rc.d "$service" disable >/dev/null 2>&1 ||
        echo "setup.sh: the system's $service still starts at boot; the tests do not need it" >&2
    fi
  done
fi

# Debian's source packages, from the archive that this machine's apt reads.
if { $windows || $web; } && ! apt-get indextargets 'Identifier: Sources' 2>/dev/null | grep -q .; then
  mapfile -t archives < <(apt-get indextargets --format '$(REPO_URI) $(CODENAME)' \
    'Identifier: Packages' 'Origin: Debian' 2>/dev/null | sort -u)
  [ ${#archives[@]} -gt 0 ] || { echo "setup.sh: no Debian archive in apt's sources" >&2; exit 1; }
  entry=""
  for archive in "${archives[@]}"; do
    read -r uri suite <<<"$archive"
    entry+="Types: deb-src"$'\n'"URIs: $uri"$'\n'"Suites: $suite"$'\n'"Components: main"$'\n'
    entry+="Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"$'\n\n'
  done
  echo "Adding deb-src entries: /etc/apt/sources.list.d/quorvel-deb-src.sources"
  printf '%s' "$entry" | as_root tee /etc/apt/sources.list.d/quorvel-deb-src.sources >/dev/null
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
fi

# The tests check that reading numbers ignores an Italian (comma) locale.
has_it_locale() { locale -a 2>/dev/null | grep -qi '^it_IT\.utf-\?8$'; }
if ! has_it_locale; then
  echo "Generating the it_IT.UTF-8 locale"
  # Debian: locale-gen builds what /etc/locale.gen lists.
  if [ -f /etc/locale.gen ]; then
    as_root sed -i 's/^# *\(it_IT\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^it_IT.UTF-8 UTF-8' /etc/locale.gen || echo 'it_IT.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
    as_root locale-gen
  fi
  # Ubuntu: locale-gen takes the locale's name.
  has_it_locale || as_root locale-gen it_IT.UTF-8
fi

# Test tools from the npm registry, for the Windows and the web suites and
# release.sh: CycloneDX's own library, with the JSON schema validator it
# takes, checks the bills of materials against its schemas for CycloneDX 1.5
# (the newest version of it that runs on Debian 12's Node.js 18); axe-core
# checks the web page's accessibility. tests/npm/package.json names them;
# tests/npm/package-lock.json fixes every package that they pull in, at one
# version, with the sha512 of what the registry serves (its `integrity`).
# `npm ci` installs that lock into a cache outside the work tree, no scripts
# of the packages run, no optional packages; and again only when the lock
# installed there (the sha256 of the one whose install succeeded, kept
# beside it) is not the committed one. Debian's nodejs brings no npm
# (Debian's npm package does); the nodejs of another archive may carry its
# own.
if $windows || $web; then
  if [ -n "${QUORVEL_NPM_CACHE:-}" ]; then npm_cache=$QUORVEL_NPM_CACHE
  elif [ "$(id -u)" -eq 0 ]; then npm_cache=/var/cache/quorvel-npm
  else npm_cache=${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-npm
  fi
  npm_project=$(dirname "$0")/../tests/npm
  npm_tools=$npm_cache/tests-npm
  npm_lock=$(sha256sum <"$npm_project/package-lock.json")
  npm_lock=${npm_lock%% *}
  if [ "$(cat "$npm_tools/installed-lock.sha256" 2>/dev/null)" != "$npm_lock" ]; then
    if ! command -v npm >/dev/null; then
      as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
      as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm
    fi
    echo "Installing tests/npm/package-lock.json into $npm_tools"
    mkdir -p "$npm_tools"
    rm -f "$npm_tools/installed-lock.sha256"
    cp "$npm_project/package.json" "$npm_project/package-lock.json" "$npm_tools/"
    if ! npm ci --prefix "$npm_tools" --cache "$npm_cache/npm" --ignore-scripts --omit=optional \
         --no-audit --no-fund --loglevel=error; then
      echo "setup.sh: npm ci could not install tests/npm/package-lock.json into $npm_tools" \
           "(npm says why above; EINTEGRITY: a package the registry serves is not the one" \
           "whose sha512 the lock holds)." >&2
      exit 1
    fi
    echo "$npm_lock" >"$npm_tools/installed-lock.sha256"
  fi
fi
