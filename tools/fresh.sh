#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Proves the README's commands on a fresh Debian release, as a new user meets
# them: a debootstrap minbase system with nothing else installed gets a clone
# of the current commit and runs `CI=true ./test.sh` (which installs what is
# missing, builds with warnings as errors and runs every test); then the .deb
# built there is installed with apt, and the installed program must start,
# keep running for 3 s and end on SIGTERM without a word on its error output,
# and its menu entry's command must open the window with the identity that
# the entry names, on Xvfb and on headless weston.
#
# Usage: tools/fresh.sh SUITE        e.g. bookworm (Debian 12), trixie (Debian 13)
# Needs root (debootstrap, chroot, bind mounts) and debootstrap.
# The minbase image of each release is made once and kept in
# $QUORVEL_FRESH_CACHE (default /var/cache/quorvel-fresh), outside the work
# tree; every run works on a copy of it, so each run starts fresh. Downloaded
# .debs are kept there too (apt checks each against the signed archive).
# The archive is the machine's own Debian archive, as its apt uses it, unless
# QUORVEL_DEBIAN_MIRROR names another.
# Exit status: the run's. On failure the tail of the run's log is printed.
set -euo pipefail

suite=${1:?usage: tools/fresh.sh SUITE}
[[ $suite =~ ^[a-z]+$ ]] || { echo "fresh.sh: not a release name: $suite" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "fresh.sh: needs root (debootstrap, chroot, mounts)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "fresh.sh: debootstrap is missing (tools/setup.sh installs it)" >&2; exit 2; }

repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse HEAD)
cache=${QUORVEL_FRESH_CACHE:-/var/cache/quorvel-fresh}

# The Debian archive that this machine's apt reads its release from.
host_mirror() {
  apt-get indextargets --format '$(ORIGIN) $(CODENAME) $(REPO_URI)' 'Identifier: Packages' 2>/dev/null |
    awk '$1 == "Debian" && $2 !~ /-/ { print $3; exit }'
}
mirror=${QUORVEL_DEBIAN_MIRROR:-$(host_mirror)}
mirror=${mirror:-http://deb.debian.org/debian/}

# The cached minbase image, made once; a half-made one is never kept.
image=$cache/$suite
if [ ! -e "$image/.complete" ]; then
  echo "fresh.sh: making a minbase image of $suite from $mirror"
  rm -rf "$image" "$image.partial"
  mkdir -p "$cache"
  debootstrap --variant=minbase "$suite" "$image.partial" "$mirror" >"$cache/$suite.debootstrap.log" 2>&1 ||
    { tail -n 30 "$cache/$suite.debootstrap.log"; echo "fresh.sh: debootstrap of $suite failed" >&2; exit 1; }
  touch "$image.partial/.complete"
  mv "$image.partial" "$image"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-fresh-$suite.XXXXXX")
root=$work/root
log=$work/run.log
mounted=()

# Ends whatever still runs inside the copy, unbinds everything bound into it
# and removes the copy: on success, on failure and on interruption alike.
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  local pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill -KILL "$pid" 2>/dev/null
  done
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" 2>/dev/null || umount -R -l "${mounted[i]}" || true
  done
  if findmnt -rn -o TARGET | awk -v r="$root" '$0 == r || index($0, r "/") == 1 { found = 1 } END { exit !found }'; then
    echo "fresh.sh: mounts are left under $root; not removing it" >&2
    status=1
  else
    rm -rf "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

cp -a "$image" "$root"
rm -f "$root/.complete"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# No service starts inside the image while packages install.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"

bind() {  # bind SOURCE TARGET-INSIDE-ROOT
  mkdir -p "$root$2"
  mount --rbind "$1" "$root$2"
  mount --make-rslave "$root$2"
  mounted+=("$root$2")
}
# The copy's root is a mount point of its own, as on a real system: tools
# that make a mount namespace (unshare, for Orca in the tests) need that.
mount --bind "$root" "$root"
mount --make-rslave "$root"
mounted+=("$root")
bind /proc /proc
bind /sys /sys
bind /dev /dev
mkdir -p "$cache/$suite.archives/partial"
bind "$cache/$suite.archives" /var/cache/apt/archives

git clone -q --no-local --no-checkout "$repo" "$root/src/quorvel"
git -C "$root/src/quorvel" checkout -q "$commit"

cat >"$root/src/run-fresh" <<'EOF'
#!/bin/bash
set -euo pipefail
cd /src/quorvel
CI=true ./test.sh

echo "== the package: installed with apt, started, stopped"
(cd build/ci && cpack -G DEB >/dev/null)
deb=$(ls build/ci/quorvel_*.deb)
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "./$deb" >/dev/null
# A desktop session gives every program a private runtime directory.
export XDG_RUNTIME_DIR=/run/user/0
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
errors=$(mktemp)
QT_QPA_PLATFORM=offscreen /usr/bin/quorvel 2>"$errors" &
pid=$!
sleep 3
kill -0 "$pid" || { echo "the installed quorvel ended within 3 s:"; cat "$errors"; exit 1; }
kill -TERM "$pid"
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; echo "the installed quorvel outlived SIGTERM by 5 s"; exit 1; }
status=0
wait "$pid" || status=$?
[ "$status" -eq 143 ] || { echo "the installed quorvel did not end by SIGTERM (status $status)"; exit 1; }
if [ -s "$errors" ]; then
  echo "the installed quorvel printed errors:"; cat "$errors"; exit 1
fi
echo "the installed quorvel started, ran 3 s and ended on SIGTERM without errors"

# The menu entry's command opens the window with the identity the entry
# names: WM_CLASS on X11, the app id on Wayland.
entry=/usr/share/applications/org.quorvel.Quorvel.desktop
command=$(sed -n 's/^Exec=//p' "$entry")
program=$(command -v "${command%% *}")
for kind in x11 wayland; do
  tests/display/identity_test.sh "$kind" "$program" "$entry"
done
EOF
chmod +x "$root/src/run-fresh"

echo "fresh.sh: $suite, commit ${commit:0:12}: CI=true ./test.sh and the package (log: $log)"
start=$SECONDS
status=0
chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  /src/run-fresh >"$log" 2>&1 || status=$?
if [ "$status" -eq 0 ]; then
  grep -E 'tests passed|the installed quorvel|^PASS: ' "$log" | sed "s/^/fresh.sh: $suite: /"
  echo "fresh.sh: $suite passed in $((SECONDS - start)) s"
else
  echo "fresh.sh: $suite FAILED (status $status) after $((SECONDS - start)) s; the log's last lines:"
  tail -n 80 "$log"
fi
exit "$status"
