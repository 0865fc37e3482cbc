#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Makes the release of the current commit in one folder,
dist/quorvel-<version>/ (<version>: the upstream version of debian/changelog's
newest entry, release/changelog.sh Upstream, which is also the build's).

Read main() at the bottom: it calls the steps in order, each a function
named for what it does, and PARTS below is the table of the files that the
builds give. What the folder holds (docs/release.md has the table):
  the Debian package, its source package (the .dsc and the files it names)
  and dpkg's .buildinfo of its build; the Windows setup and zip and the web
  zip, each with its build record (quorvel-<version>-windows-x64.buildinfo,
  quorvel-<version>-web.buildinfo: release/records.py); a CycloneDX bill of
  materials of each of the three downloads, with the sha256 of the
  download's files as published; quorvel-<version>.tar.xz, the commit's
  files (release/source-archive.sh); quorvel-<version>-NOTES.md
  (release/release-notes.sh); third-party-source/, Debian's source packages
  of qt6-base and nsis, whose licences ask that their source go with the
  object code (apt-get source, checked against the signed archive; a kept
  copy checked again against its .dsc by dscverify); winget/, the setup's
  manifest; with an OpenPGP key, apt/ with its keyring and deb822 source
  (packaging/apt/publish.sh); SHA256SUMS-contents, the sha256 of every file
  inside the downloads by the name it unpacks to; SHA256SUMS, of every other
  file, as `sha256sum -c SHA256SUMS` checks it there; with an OpenPGP key,
  SHA256SUMS.asc and quorvel-<version>-signing-key.asc.
The signatures are release/signing.py's: OpenPGP of SHA256SUMS, and
Authenticode of quorvel.exe (before it goes into the zip and the setup), of
the uninstaller inside the setup and of the setup; the OpenPGP key that it
opens signs the apt repository and the .dsc too (packaging/apt/publish.sh).

The keys are tried before anything is built or written; a tree with changes
that are not committed is refused before that. The folder is assembled in
dist/quorvel-<version>.partial, checked under its own name in
dist/.quorvel-<version>.check/ by the release's checker, and replaces
dist/quorvel-<version>/ only when it passes (or, with no OpenPGP key, is
found whole but unauthenticated: status 3); a failed check leaves dist/ as
it was (a rebuild's rejected folder is left as quorvel-<version>.rejected).
The options are those of usage() (the docs give each); the variables
QUORVEL_OPENPGP_KEY, QUORVEL_OPENPGP_PASSPHRASE_FILE,
QUORVEL_AUTHENTICODE_{PKCS12,PASSWORD_FILE,TIMESTAMP,URL,DESCRIPTION},
QUORVEL_WINGET_URL_BASE, QUORVEL_APT_FROM, QUORVEL_APT_URL,
QUORVEL_MAINTAINER and QUORVEL_SOURCE_CACHE stand for them.
Exit status 0 when the release is made; 1 when the tree is not clean, a key
or its password is wrong, a file is missing, a build or a signature fails or
the release fails its own check; 2 on a wrong usage.
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import records  # noqa: E402
import signing  # noqa: E402

ME = "release"
DEBS = "tests/package/debs"
# The parts: which build gives the file, its name (in the release and in its
# build folder) and that folder in the part's build tree. {v} is the
# upstream version, {debver} debian/changelog's Version, {arch} Debian's
# name of this machine's architecture. The Debian part also gives every
# file that its .dsc names (the source package's tarballs).
PARTS = [
    ("debian", "quorvel_{debver}_{arch}.deb", DEBS),
    ("debian", "quorvel_{debver}.dsc", DEBS),
    ("debian", "quorvel_{debver}_{arch}.buildinfo", DEBS),
    ("debian", "quorvel-{v}-debian.cdx.json", "."),
    ("windows", "quorvel-{v}-windows-x64-setup.exe", "."),
    ("windows", "quorvel-{v}-windows-x64.zip", "."),
    ("windows", "quorvel-{v}-windows-x64.cdx.json", "."),
    ("web", "quorvel-{v}-web.zip", "."),
    ("web", "quorvel-{v}-web.cdx.json", "."),
]
# The downloads that a bill of materials describes, by its name's part.
BOMS = {"debian": "debian", "windows-x64": "windows", "web": "web"}
# The build records of the downloads that dpkg writes none for: the name's
# part and the preset's part.
RECORDS = {"windows-x64": "windows", "web": "web"}
# The installed binary packages whose source packages go with the release,
# for the parts whose licences ask for it (GPL-3.0's Qt, in the Windows
# program; CPL-1.0's LZMA decoder of NSIS, in the setup). fmtlib, fast-float
# and the rest ask for no source: the notices direct to Debian's archive.
THIRD_PARTY_OF = ["qt6-base-dev", "nsis"]
PRESETS = {"debian": "release", "windows": "windows", "web": "web"}
CI_PRESETS = {"debian": "ci", "windows": "windows-ci", "web": "web-ci"}


class Failure(Exception):
    """A release that cannot be made: the message, and exit status 1."""


def say(line):
    print(f"{ME}: {line}", flush=True)


def run(*command, check=None, **kwargs):
    """COMMAND's result, its output captured; with CHECK, a failure raises
    Failure(CHECK), after the output's tail."""
    if "input" not in kwargs:
        kwargs.setdefault("stdin", subprocess.DEVNULL)
    got = subprocess.run(command, capture_output=True, text=True, errors="surrogateescape", **kwargs)
    if check and got.returncode != 0:
        raise Failure(f"{signing.tail(got.stdout + got.stderr, 15)}\n{ME}: {check}")
    return got


def shown(*command, **kwargs):
    """COMMAND run with its output on ours (a build, which says how far it is)."""
    return subprocess.run(command, stdin=subprocess.DEVNULL, **kwargs).returncode == 0


def changelog(field):
    got = run(os.path.join(TOP, "release", "changelog.sh"), field)
    if got.returncode != 0 or not got.stdout.strip():
        raise Failure(f"no {field} in debian/changelog's newest entry")
    return got.stdout.strip()


# ------------------------------------------------------------- the options

def usage():
    return ("release.sh [--from-builds | --parts-from DIR] [--without-third-party-source]\n"
            "                  [--openpgp-key KEY [--openpgp-passphrase-file FILE]]\n"
            "                  [--authenticode-pkcs12 FILE [--authenticode-password-file FILE] [--timestamp URL]]\n"
            "                  [--authenticode-url URL] [--authenticode-description TEXT] [--winget-url-base URL]\n"
            "                  [--signatures-from DIR [--ca FILE]] [--maintainer 'NAME <ADDRESS>']\n"
            "                  [--apt-from DIR] [--apt-url URL]")


def existing(path):
    if not path:
        return ""
    if not os.path.exists(path):
        print(f"{ME}: no such file: {path}", file=sys.stderr)
        sys.exit(2)
    return os.path.realpath(path)


def parse_options(argv):
    env = os.environ.get
    parser = argparse.ArgumentParser(prog="release.sh", usage=usage(), add_help=False)
    parser.add_argument("--from-builds", action="store_true")
    parser.add_argument("--parts-from", type=existing)
    parser.add_argument("--without-third-party-source", dest="third_party", action="store_false")
    parser.add_argument("--with-third-party-source", action="store_true")  # the default; kept for old scripts
    parser.add_argument("--openpgp-key", default=env("QUORVEL_OPENPGP_KEY", ""))
    parser.add_argument("--openpgp-passphrase-file", type=existing, default=env("QUORVEL_OPENPGP_PASSPHRASE_FILE", ""))
    parser.add_argument("--authenticode-pkcs12", type=existing, default=env("QUORVEL_AUTHENTICODE_PKCS12", ""))
    parser.add_argument("--authenticode-password-file", type=existing,
                        default=env("QUORVEL_AUTHENTICODE_PASSWORD_FILE", ""))
    parser.add_argument("--timestamp", default=env("QUORVEL_AUTHENTICODE_TIMESTAMP", ""))
    parser.add_argument("--authenticode-url", default=env("QUORVEL_AUTHENTICODE_URL", ""))
    parser.add_argument("--authenticode-description", default=env("QUORVEL_AUTHENTICODE_DESCRIPTION", ""))
    parser.add_argument("--winget-url-base", default=env("QUORVEL_WINGET_URL_BASE", ""))
    parser.add_argument("--signatures-from", type=existing)
    parser.add_argument("--ca", type=existing)
    parser.add_argument("--apt-from", type=existing, default=env("QUORVEL_APT_FROM", ""))
    parser.add_argument("--apt-url", default=env("QUORVEL_APT_URL", ""))
    parser.add_argument("--maintainer", default=env("QUORVEL_MAINTAINER", ""))
    args = parser.parse_args(argv)
    if args.from_builds and args.parts_from:
        parser.error("--from-builds and --parts-from exclude each other")
    if args.signatures_from and (args.openpgp_key or args.authenticode_pkcs12):
        print(f"{ME}: --signatures-from takes no key: a rebuild attaches the published signatures", file=sys.stderr)
        sys.exit(2)
    # Files named relative to the caller's folder, before the release moves to the top.
    if args.openpgp_key and os.path.exists(args.openpgp_key):
        args.openpgp_key = os.path.realpath(args.openpgp_key)
    for name in ("authenticode_pkcs12", "authenticode_password_file", "openpgp_passphrase_file", "apt_from"):
        if getattr(args, name):
            setattr(args, name, existing(getattr(args, name)))
    return args


class Release:
    """What every step reads: the commit, its version, where the parts are."""

    def __init__(self, args, work):
        self.args, self.work = args, work
        self.commit = run("git", "rev-parse", "HEAD", check="no commit").stdout.strip()
        self.version = changelog("Upstream")
        self.debver = changelog("Version").split(":", 1)[-1]
        self.arch = run("dpkg", "--print-architecture", check="dpkg cannot name the architecture").stdout.strip()
        self.presets = CI_PRESETS if os.environ.get("CI") else PRESETS
        self.out = f"dist/quorvel-{self.version}"
        self.partial = self.out + ".partial"
        self.checking = f"dist/.quorvel-{self.version}.check"
        self.setup = f"quorvel-{self.version}-windows-x64-setup.exe"
        self.winzip = f"quorvel-{self.version}-windows-x64.zip"
        self.openpgp = self.authenticode = self.published = None
        self.windows_signed = None

    def name(self, pattern):
        return pattern.format(v=self.version, debver=self.debver, arch=self.arch)

    def tree(self, part):
        return os.path.join("build", self.presets[part])

    def where(self, part, name, folder):
        """The file in its build tree, or in --parts-from's folder."""
        if self.args.parts_from:
            return os.path.join(self.args.parts_from, name)
        return os.path.normpath(os.path.join(self.tree(part), folder, name))

    def part_files(self, part=None):
        """(part, name, path) of each file of the table, and of every file that
        the .dsc names once it is there."""
        files = []
        for row_part, pattern, folder in PARTS:
            if part and row_part != part:
                continue
            name = self.name(pattern)
            path = self.where(row_part, name, folder)
            files.append((row_part, name, path))
            if name.endswith(".dsc") and os.path.isfile(path):
                files += [(row_part, n, os.path.join(os.path.dirname(path), n)) for n in dsc_files(path)]
        return files


def dsc_files(dsc):
    """The names of the files that a .dsc lists (its Files field)."""
    from debian import deb822
    with open(dsc, encoding="utf-8") as stream:
        return [entry["name"] for entry in deb822.Dsc(stream).get("Files", [])]


# ------------------------------------------------------------------- steps

def check_tree_clean():
    """One commit, and nothing else: a change that is not committed is refused."""
    top = run("git", "rev-parse", "--show-toplevel").stdout.strip()
    if not top or os.path.realpath(top) != TOP:
        raise Failure(f"{TOP} is not a git checkout: a release is made of a commit")
    changes = run("git", "status", "--porcelain", "--untracked-files=all").stdout.rstrip("\n")
    if changes:
        raise Failure("refused: the tree has changes that are not committed (a release is made of one commit alone):\n"
                      f"{changes}\n{ME}: commit them, or remove them, and run it again")


def open_keys(release):
    """The keys, tried before anything is built or written (the builds take
    minutes; a wrong passphrase must not wait for them)."""
    args = release.args
    if args.openpgp_key:
        release.openpgp = signing.OpenPGPKey.open(args.openpgp_key, args.openpgp_passphrase_file, release.work)
    if args.authenticode_pkcs12:
        release.authenticode = signing.AuthenticodeKey.open(
            args.authenticode_pkcs12, args.authenticode_password_file, args.timestamp, args.authenticode_url,
            args.authenticode_description, release.work)
        openpgp = f", OpenPGP {release.openpgp.signer}" if release.openpgp else ""
        say(f"the keys open: {signing.subject(release.authenticode.signer_pem)}{openpgp}")
    elif release.openpgp:
        say(f"the key opens: OpenPGP {release.openpgp.signer}")


def stale(release, part):
    """One of PART's files is older than a file of the commit (make's rule,
    every file of the commit an input of every part)."""
    names = run("git", "ls-files", "-z").stdout.split("\0")
    newest = max(os.stat(n).st_mtime for n in names if n and os.path.lexists(n))
    return any(os.stat(path).st_mtime < newest for _, _, path in release.part_files(part))


def build_debian(release):
    """The Debian package and its source package, once, where the release
    takes them: the one place that says how. The preset is configured and
    built first: the package's bill of materials is the preset's."""
    tree = release.tree("debian")
    preset = release.presets["debian"]
    if not shown("tools/setup.sh"):
        return False
    os.makedirs(tree, exist_ok=True)
    log = os.path.join(tree, "build.log")
    open(log, "w").close()
    if not (shown("tools/progress.py", "--log", log, f"{ME}: configuring {preset}", "cmake", "--preset", preset)
            and shown("tools/progress.py", "--log", log, f"{ME}: building {preset}", "cmake", "--build",
                      "--preset", preset)):
        return False
    maintainer = ["--maintainer", release.args.maintainer] if release.args.maintainer else []
    return shown("packaging/build-deb.sh", *maintainer, os.path.join(tree, DEBS))


def build_parts(release):
    """Each part whose files are missing or stale, built by the project's own
    scripts, which also prove it (windows.sh and web.sh run their tests)."""
    if release.args.from_builds or release.args.parts_from:
        return
    builders = {"debian": lambda: build_debian(release), "windows": lambda: shown("./windows.sh"),
                "web": lambda: shown("./web.sh")}
    for part in ("debian", "windows", "web"):
        files = release.part_files(part)
        if any(not os.path.isfile(path) for _, _, path in files):
            reason = "files are missing"
        elif stale(release, part):
            reason = "its files are older than a file of the commit"
        else:
            continue
        say(f"building the {part} part ({reason}), in {release.tree(part)}")
        if not builders[part]():
            raise Failure(f"the build of the {part} part failed")


def collect_parts(release):
    """The parts' files into the partial folder, once each build tree's
    SHA256SUMS still checks (sha256sum -c) and the .dsc's files their
    .dsc (dscverify)."""
    absent = [path for _, _, path in release.part_files() if not os.path.isfile(path)]
    if absent:
        raise Failure("the release lacks these files:\n" + "\n".join("  " + p for p in absent)
                      + f"\n{ME}: no release made: every file of the table at the top of release/release.py must be there")
    if not release.args.parts_from:
        for part in ("windows", "web"):
            run("sha256sum", "-c", "--strict", "--quiet", "SHA256SUMS", cwd=release.tree(part),
                check=f"the {part} build's files are not those that its build listed in SHA256SUMS (above): build it again")
    for _, name, path in release.part_files("debian"):
        if name.endswith(".dsc"):
            run("dscverify", "--no-sig-check", os.path.abspath(path),
                check=f"{name} does not hold the files beside it (dscverify, above)")
            check_maintainer(release, path)
    shutil.rmtree(release.partial, ignore_errors=True)
    os.makedirs(release.partial)
    for _, name, path in release.part_files():
        shutil.copyfile(path, os.path.join(release.partial, name))
        os.chmod(os.path.join(release.partial, name), 0o644)


def check_maintainer(release, dsc):
    if not release.args.maintainer:
        return
    from debian import deb822
    with open(dsc, encoding="utf-8") as stream:
        named = deb822.Dsc(stream).get("Maintainer", "")
    if named != release.args.maintainer:
        raise Failure(f"{os.path.basename(dsc)} was built for the maintainer {named}, not {release.args.maintainer}: "
                      "build it again without --from-builds")


def sign_windows(release):
    """The Windows downloads signed by release/signing.py: with the
    publisher's key, or, for a rebuild, with the signatures taken out of
    the published files."""
    if release.args.parts_from:
        return
    if release.args.signatures_from:
        release.published = signing.PublishedSignatures.take(
            release.args.signatures_from, release.setup, release.winzip, release.args.ca, release.work)
        if not release.published:
            say(f"{release.args.signatures_from} holds no signed Windows file: the Windows downloads are rebuilt unsigned")
            return
        how = release.published
        say(f"the Windows files' signatures taken from {release.args.signatures_from} "
            f"({how.describe()}), attached to this build's")
    elif release.authenticode:
        how = release.authenticode
        say(f"signing quorvel.exe, the uninstaller and the setup ({how.describe()})")
    else:
        return
    signed = os.path.join(release.work, "signed")
    os.makedirs(signed)
    epoch = changelog("Timestamp")
    try:
        setup, winzip = signing.sign_windows(release.tree("windows"), release.version, epoch, how, signed)
    except signing.SigningError as error:
        raise Failure(f"{error}\n{ME}: the Windows files could not be signed (above)")
    shutil.copyfile(setup, os.path.join(release.partial, release.setup))
    shutil.copyfile(winzip, os.path.join(release.partial, release.winzip))
    release.windows_signed = how


def add_source_and_notes(release):
    """The commit's source archive, which the web zip must hold byte for
    byte (licenze.html names its digest), and the release notes."""
    archive = os.path.join(release.partial, f"quorvel-{release.version}.tar.xz")
    run("release/source-archive.sh", release.commit, archive, check="the source archive could not be made")
    with zipfile.ZipFile(os.path.join(release.partial, f"quorvel-{release.version}-web.zip")) as web:
        held = web.read(f"quorvel-{release.version}-web/quorvel-{release.version}.tar.xz")
    with open(archive, "rb") as stream:
        ours = stream.read()
    if ours != held:
        raise Failure("the web zip holds another source archive than this commit's: it was built from another "
                      "commit; build it again (./web.sh)")
    # One source archive: a non-native source package's upstream tarball is this one.
    orig = os.path.join(release.partial, f"quorvel_{release.version}.orig.tar.xz")
    if os.path.exists(orig):
        with open(orig, "rb") as stream:
            if stream.read() != ours:
                raise Failure(f"the source package's {os.path.basename(orig)} is not this commit's "
                              f"quorvel-{release.version}.tar.xz: it was built from another commit or tree; build "
                              "it again (packaging/build-deb.sh)")
    notes = run("release/release-notes.sh", release.version, check=f"no release notes for {release.version} in debian/changelog")
    with open(os.path.join(release.partial, f"quorvel-{release.version}-NOTES.md"), "w", encoding="utf-8") as stream:
        stream.write(notes.stdout)


def write_records(release):
    """The build records of the Windows and the web downloads, read from
    their build trees (release/records.py); a rebuild, and a release of
    --parts-from's files, take the folder's own."""
    given = release.args.signatures_from or release.args.parts_from
    for download, part in RECORDS.items():
        name = f"quorvel-{release.version}-{download}.buildinfo"
        target = os.path.join(release.partial, name)
        if given and os.path.isfile(os.path.join(given, name)):
            shutil.copyfile(os.path.join(given, name), target)
            continue
        if release.args.parts_from:
            raise Failure(f"{release.args.parts_from} has no {name}")
        tree = release.tree(part)
        qt_key = None
        if part == "windows":
            qt_key = qt_cache_key(tree)
        try:
            records.write(target, f"quorvel-{release.version}-{download}", release.version, tree, qt_key)
        except records.RecordError as error:
            raise Failure(f"the build record {name} could not be written: {error}")
    # dpkg's .buildinfo of the published package, too, is the publisher's machine's.
    if release.args.signatures_from:
        for published in glob.glob(os.path.join(release.args.signatures_from, "*.buildinfo")):
            if os.path.basename(published).startswith("quorvel_"):
                shutil.copyfile(published, os.path.join(release.partial, os.path.basename(published)))


def qt_cache_key(tree):
    """The folder of Qt for Windows that the build used (tools/cross-qt.sh's)."""
    with open(os.path.join(tree, "CMakeCache.txt"), encoding="utf-8", errors="surrogateescape") as stream:
        for line in stream:
            if line.startswith("QUORVEL_QT_WINDOWS_FOUND:"):
                return os.path.basename(line.split("=", 1)[1].strip().rstrip("/"))
    raise Failure(f"{tree}/CMakeCache.txt names no Qt for Windows (QUORVEL_QT_WINDOWS_FOUND)")


def add_third_party_source(release):
    """Debian's source packages that the licences ask for, from a cache
    outside the tree: apt-get source checks each file against the archive's
    signatures as it fetches it, dscverify a kept copy against its .dsc."""
    target = os.path.join(release.partial, "third-party-source")
    if release.args.parts_from and os.path.isdir(os.path.join(release.args.parts_from, "third-party-source")):
        shutil.copytree(os.path.join(release.args.parts_from, "third-party-source"), target)
        return
    if not release.args.third_party:
        return
    cache = os.environ.get("QUORVEL_SOURCE_CACHE") or (
        "/var/cache/quorvel-sources" if os.getuid() == 0 else
        os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "quorvel-sources"))
    os.makedirs(target)
    for package in THIRD_PARTY_OF:
        got = run("dpkg-query", "-W", "-f=${source:Package}=${source:Version}", package,
                  check=f"{package} is not installed (tools/setup.sh --windows installs it)")
        name, version = got.stdout.split("=", 1)
        plain = version.split(":", 1)[-1]
        held = os.path.join(cache, f"{name}-{plain}")
        dsc = os.path.join(held, f"{name}_{plain}.dsc")
        if not os.path.isfile(dsc) or run("dscverify", "--no-sig-check", dsc).returncode != 0:
            shutil.rmtree(held + ".new", ignore_errors=True)
            os.makedirs(held + ".new")
            say(f"fetching Debian's source package {name} {version}")
            run("apt-get", "source", "-qq", "--only-source", "--download-only", got.stdout, cwd=held + ".new",
                check=f"the mirror cannot give Debian's source package {name} {version}, whose licence asks that it "
                      "go with the release (apt says why above; it needs a deb-src entry, which tools/setup.sh "
                      "--windows adds); --without-third-party-source makes a release without it, for a trial only")
            shutil.rmtree(held, ignore_errors=True)
            os.rename(held + ".new", held)
        for entry in sorted(os.listdir(held)):
            shutil.copyfile(os.path.join(held, entry), os.path.join(target, entry))


def publish_apt(release):
    """With the OpenPGP key: the .dsc signed, apt/ (this version and every
    one of --apt-from's), its keyring and quorvel.sources, by
    packaging/apt/publish.sh. A rebuild takes the published signatures once
    they sign exactly the rebuilt files. Without a key, no apt/: apt refuses
    an unsigned repository that Signed-By names."""
    args = release.args
    published = args.signatures_from and os.path.isdir(os.path.join(args.signatures_from, "apt"))
    if not release.openpgp and not published:
        if args.apt_from:
            raise Failure("--apt-from needs --openpgp-key: the repository is signed or not made")
        say("UNSIGNED: no apt/ and an unsigned .dsc: the repository and the source package are signed with "
            "--openpgp-key KEY")
        return
    url = args.apt_url
    if not url and args.signatures_from and os.path.isfile(os.path.join(args.signatures_from, "quorvel.sources")):
        with open(os.path.join(args.signatures_from, "quorvel.sources"), encoding="utf-8") as stream:
            url = next((line.split(":", 1)[1].strip() for line in stream if line.startswith("URIs:")), "")
    command = ["packaging/apt/publish.sh", "--out", release.partial, "--epoch", changelog("Timestamp"),
               "--url", url or "https://quorvel.org/apt/"]
    env = dict(os.environ)
    if release.openpgp:
        key_args, key_env = release.openpgp.publish()
        command += key_args
        env.update(key_env)
        if args.apt_from:
            command += ["--apt-from", args.apt_from]
    else:
        command += ["--signatures-from", args.signatures_from]
    deb, dsc = (os.path.join(release.partial, release.name(p)) for p in ("quorvel_{debver}_{arch}.deb", "quorvel_{debver}.dsc"))
    if not shown(*command, deb, dsc, env=env):
        raise Failure("no apt repository, no signed .dsc (above)")


def write_boms(release):
    """Each bill of materials with the sha256 of its download's files as
    published (signed), then valid CycloneDX 1.5 by CycloneDX's own strict
    validator (packaging/notices/validate_bom.js)."""
    files = {"debian": [n for p, n, _ in release.part_files("debian") if not n.endswith((".json", ".buildinfo"))],
             "windows": [release.setup, release.winzip], "web": [f"quorvel-{release.version}-web.zip"]}
    boms = []
    for download, part in BOMS.items():
        bom = os.path.join(release.partial, f"quorvel-{release.version}-{download}.cdx.json")
        run("/usr/bin/python3", "packaging/notices/make_notices.py", "bom-hashes", bom,
            *(os.path.join(release.partial, n) for n in files[part]),
            check="the downloads' sha256 could not be written into their bills of materials")
        boms.append(bom)
    got = run("node", "packaging/notices/validate_bom.js", *boms)
    print(got.stdout.replace(release.partial + "/", ""), end="")
    if got.returncode != 0:
        raise Failure(f"{got.stderr}a bill of materials is not valid CycloneDX 1.5 (above)")


def list_contents(release):
    """SHA256SUMS-contents: the sha256 of every file inside the downloads,
    by its name as it unpacks in the folder."""
    inside = os.path.join(release.work, "inside")
    os.makedirs(inside)
    for name in (release.winzip, f"quorvel-{release.version}-web.zip"):
        with zipfile.ZipFile(os.path.join(release.partial, name)) as archive:
            archive.extractall(inside)
    run("7z", "x", "-y", "-bso0", "-bsp0", f"-o{inside}/{release.setup[:-len('.exe')]}",
        os.path.join(release.partial, release.setup), check=f"7-Zip cannot unpack {release.setup}")
    deb = release.name("quorvel_{debver}_{arch}.deb")
    run("dpkg-deb", "-x", os.path.join(release.partial, deb), os.path.join(inside, deb[:-len(".deb")]),
        check="the .deb does not unpack")
    run("packaging/sha256sums.sh", inside, check="the files inside the downloads could not be listed")
    shutil.move(os.path.join(inside, "SHA256SUMS"), os.path.join(release.partial, "SHA256SUMS-contents"))


def write_winget_manifest(release):
    """The setup's winget manifest, checked against winget's schemas as it is
    written; a rebuild names the address that the published one names."""
    base = release.args.winget_url_base
    published = release.args.signatures_from and os.path.join(
        release.args.signatures_from, "winget", "Quorvel.Quorvel.installer.yaml")
    if not base and published and os.path.isfile(published):
        with open(published, encoding="utf-8") as stream:
            for line in stream:
                line = line.strip()
                if line.startswith("InstallerUrl:") and line.endswith("/" + release.setup):
                    base = line.split(":", 1)[1].strip()[:-len(release.setup)]
    base = base or f"https://quorvel.org/download/{release.version}/"
    got = run("/usr/bin/python3", "packaging/winget/make_manifest.py", "--version", release.version,
              "--setup", os.path.join(release.partial, release.setup), "--url-base", base,
              os.path.join(release.partial, "winget"))
    print((got.stdout + got.stderr).replace(release.partial + "/", ""), end="")
    if got.returncode != 0:
        raise Failure("the winget manifest could not be written, or is not valid (above)")


def sign_lists(release):
    """The OpenPGP key's certificate, SHA256SUMS of every file (names in the
    C locale's order, packaging/sha256sums.sh) and its signature; a rebuild
    takes the published certificate and signature."""
    key = f"quorvel-{release.version}-signing-key.asc"
    published = release.args.signatures_from
    try:
        if release.openpgp:
            release.openpgp.export(os.path.join(release.partial, key))
        elif published and os.path.isfile(os.path.join(published, key)):
            shutil.copyfile(os.path.join(published, key), os.path.join(release.partial, key))
        run("packaging/sha256sums.sh", release.partial, check="SHA256SUMS could not be written")
        sums = os.path.join(release.partial, "SHA256SUMS")
        if release.openpgp:
            release.openpgp.sign_detached(sums, sums + ".asc")
            say(f"SHA256SUMS signed with the OpenPGP key {release.openpgp.signer}")
        elif published and os.path.isfile(os.path.join(published, "SHA256SUMS.asc")):
            shutil.copyfile(os.path.join(published, "SHA256SUMS.asc"), sums + ".asc")
    except signing.SigningError as error:
        raise Failure(str(error))


def check_release(release):
    """The release's own check, under its own name (quorvel-<version>, as a
    user's download folder is) in a folder of dist/ beside the release it
    may replace. Returns the checked folder."""
    shutil.rmtree(release.checking, ignore_errors=True)
    os.makedirs(release.checking)
    checked = os.path.join(release.checking, f"quorvel-{release.version}")
    os.rename(release.partial, checked)
    command = ["release/verify.py", "--version", release.version]
    key = os.path.join(checked, f"quorvel-{release.version}-signing-key.asc")
    if os.path.isfile(key):
        command += ["--key", key]
    if release.authenticode:
        # The publisher's certificate pinned, its chain (which the system may
        # not trust yet: a school's own CA, a test's) beside the system's.
        command += ["--signer", release.authenticode.signer_pem, "--ca", release.authenticode.ca_pem]
    elif release.windows_signed and release.published:
        # A rebuild: the signer of the published signatures.
        command += ["--signer", release.published.signer_pem] + (["--ca", release.args.ca] if release.args.ca else [])
    say(f"checking the release ({command[0]}):")
    got = subprocess.run(command + [checked], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, errors="surrogateescape")
    print("".join("  " + line + "\n" for line in got.stdout.splitlines()), end="")
    if got.returncode == 3 and not os.path.isfile(os.path.join(checked, "SHA256SUMS.asc")):
        return checked
    if got.returncode == 3:
        raise Failure(f"the release is signed, but its check found files that are not authenticated (above): "
                      f"nothing written to {release.out}")
    if got.returncode != 0:
        if release.args.signatures_from:
            rejected = release.out + ".rejected"
            shutil.rmtree(rejected, ignore_errors=True)
            os.rename(checked, rejected)
            raise Failure(f"the rebuilt release fails its own check (above, status {got.returncode}): it is left in "
                          f"{rejected}, to be compared with {release.args.signatures_from}")
        raise Failure(f"the release fails its own check (above, status {got.returncode}): nothing written to dist/ "
                      f"(a former {release.out} stays as it was)")
    return checked


def move_into_dist(release, checked):
    """The checked folder replaces dist/quorvel-<version>/; its files are
    printed with their sizes in bytes."""
    former = release.out + ".former"
    shutil.rmtree(former, ignore_errors=True)
    if os.path.exists(release.out):
        os.rename(release.out, former)
    os.rename(checked, release.out)
    shutil.rmtree(former, ignore_errors=True)
    shutil.rmtree(release.checking, ignore_errors=True)
    say(f"{release.out}:")
    listed = []
    for folder, _, names in os.walk(release.out):
        for name in names:
            path = os.path.join(folder, name)
            listed.append((os.path.relpath(path, release.out), os.path.getsize(path)))
    for name, size in sorted(listed, key=lambda item: item[0].encode()):
        print(f"  {size:12d}  {name}")
    if not os.path.isfile(os.path.join(release.out, "SHA256SUMS.asc")):
        say("UNSIGNED: SHA256SUMS has no OpenPGP signature; pass --openpgp-key KEY (a secret key file or a "
            "fingerprint in your keyring)")
    if not release.windows_signed:
        say("UNSIGNED: the Windows program, uninstaller and setup carry no Authenticode signature; pass "
            "--authenticode-pkcs12 FILE [--authenticode-password-file FILE] [--timestamp URL]")


def main(argv):
    args = parse_options(argv)
    os.chdir(TOP)
    work = tempfile.mkdtemp(prefix="quorvel-release.")
    release = None
    try:
        check_tree_clean()
        release = Release(args, work)
        say(f"quorvel {release.version}, commit {release.commit[:12]}")
        open_keys(release)
        build_parts(release)
        collect_parts(release)
        sign_windows(release)
        add_source_and_notes(release)
        write_records(release)
        add_third_party_source(release)
        publish_apt(release)
        write_boms(release)
        list_contents(release)
        write_winget_manifest(release)
        sign_lists(release)
        checked = check_release(release)
        move_into_dist(release, checked)
        return 0
    except (Failure, signing.SigningError) as failure:
        # A tool's words, indented, as they are; the release's own lines named.
        for line in str(failure).splitlines():
            print(line if line.startswith((" ", f"{ME}:")) else f"{ME}: {line}", file=sys.stderr)
        return 1
    finally:
        if release:
            if release.openpgp:
                release.openpgp.close()
            shutil.rmtree(release.partial, ignore_errors=True)
            shutil.rmtree(release.checking, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
