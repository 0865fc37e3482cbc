# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A release folder's bills of materials and notices, against the folder's
own bytes and the Debian archive they direct to.

  QUORVEL_RELEASE=dist/quorvel-<version> python3 -m pytest tests/release/test_release_folder.py

- each download's bill of materials (quorvel-<version>-*.cdx.json) names
  as its main component's files exactly the download's files, each with
  the sha256 of its bytes in the folder: the Debian download's .deb, .dsc
  and the files that the .dsc names, the Windows download's setup and zip, the
  web zip;
- the web page's licenze.html (read from the web zip) states the source
  archive's SHA-256 and size, and links to it by name, as the folder's
  quorvel-<version>.tar.xz is, which the zip holds byte for byte;
- the directions to the Corresponding Source, in licenze.html and in the
  Windows download's THIRD-PARTY-NOTICES.txt: they name the folder's source
  archive, and each Debian source package's .dsc with the sha256 that
  apt-get source would fetch (the bytes of third-party-source/'s copy where
  the folder has one, else apt's index of sources);
- every component's source line in those notices is right: Quorvel's names
  the folder's source archive; a Debian component's names the source
  package, at the version, that its binary package (packaging/notices/
  components.json) was built from on this machine (dpkg), and that apt's
  index of sources has; Qt's names the .dsc of third-party-source/ with its
  sha256, and each part of Qt a path that the Qt source there holds.
A zip is read only once its sha256 is the one SHA256SUMS gives it. The
folder is read, never changed; apt and dpkg are asked, as a user of the
directions would. Without QUORVEL_RELEASE every test skips.
"""

import functools
import hashlib
import html.parser
import json
import os
import re
import subprocess
import tarfile
import zipfile

import pytest

RELEASE = os.environ.get("QUORVEL_RELEASE", "")
TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
COMPONENTS = os.path.join(TOP, "packaging", "notices", "components.json")

pytestmark = pytest.mark.skipif(not RELEASE, reason="QUORVEL_RELEASE names no release folder")


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as stream:
        for block in iter(lambda: stream.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


@functools.lru_cache(maxsize=None)
def version():
    """The release's version, from its one source archive quorvel-<version>.tar.xz."""
    found = [m.group(1) for m in map(re.compile(r"quorvel-(.+)\.tar\.xz").fullmatch, os.listdir(RELEASE)) if m]
    assert len(found) == 1, f"{RELEASE} holds {len(found)} source archives quorvel-*.tar.xz, not one"
    return found[0]


def archive():
    return f"quorvel-{version()}.tar.xz"


def in_folder(name):
    path = os.path.join(RELEASE, name)
    assert os.path.isfile(path), f"{RELEASE} has no {name}"
    return path


def dsc_files(dsc):
    """The files that a .dsc names (its Files field), as dpkg-source reads them."""
    from debian import deb822
    with open(dsc, encoding="utf-8") as stream:
        return [entry["name"] for entry in deb822.Dsc(stream)["Files"]]


# ------------------------------------------------ the bills of materials

def download_files(download):
    v = version()
    if download == "debian":
        # The Debian version is the upstream one, with or without a revision.
        debver = rf"{re.escape(v)}(?:-[A-Za-z0-9.+~]+)?"
        debs = sorted(n for n in os.listdir(RELEASE) if re.fullmatch(rf"quorvel_{debver}_[a-z0-9]+\.deb", n))
        assert len(debs) == 1, f"{RELEASE} holds {debs or 'no'} .deb, not one"
        dscs = sorted(n for n in os.listdir(RELEASE) if re.fullmatch(rf"quorvel_{debver}\.dsc", n))
        assert len(dscs) == 1, f"{RELEASE} holds {dscs or 'no'} .dsc, not one"
        return debs + dscs + dsc_files(in_folder(dscs[0]))
    if download == "windows-x64":
        return [f"quorvel-{v}-windows-x64-setup.exe", f"quorvel-{v}-windows-x64.zip"]
    return [f"quorvel-{v}-web.zip"]


@pytest.mark.parametrize("download", ["debian", "windows-x64", "web"])
def test_bill_of_materials_gives_each_download_files_sha256(download):
    bom_name = f"quorvel-{version()}-{download}.cdx.json"
    with open(in_folder(bom_name), encoding="utf-8") as stream:
        bom = json.load(stream)
    files = [c for c in bom["metadata"]["component"].get("components", []) if c.get("type") == "file"]
    named = [c["name"] for c in files]
    wanted = download_files(download)
    assert sorted(named) == sorted(wanted), \
        f"{bom_name} names the files {named}, not the download's {wanted}"
    wrong = []
    for item in files:
        digests = [h["content"] for h in item.get("hashes", []) if h.get("alg") == "SHA-256"]
        actual = sha256_of(in_folder(item["name"]))
        if digests != [actual]:
            wrong.append(f"{item['name']}: the bill says {digests}, its bytes' sha256 is {actual}")
    assert not wrong, f"{bom_name}: " + "; ".join(wrong)


# ------------------------------------------------------------ the notices

class PageFacts(html.parser.HTMLParser):
    """licenze.html's archive paragraph, its directions (the pre of
    #corresponding-source) and each component section's dt/dd facts, by
    the section's id (c-<component id>)."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.archive_paragraph, self.archive_links = "", []
        self.directions, self.facts = "", {}
        self._stack, self._section, self._dt, self._text = [], None, None, None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self._stack.append((tag, attrs))
        if tag == "section":
            self._section = attrs.get("id") or attrs.get("aria-labelledby")
        if tag == "p" and "archivio" in (attrs.get("class") or "").split():
            self._text = ["archive"]
        if tag == "a" and (attrs.get("href") or "").endswith(".tar.xz"):
            self.archive_links.append(attrs["href"])
        if tag == "pre" and self._section == "corresponding-source":
            self._text = ["directions"]
        if tag in ("dt", "dd") and self._section and self._section.startswith("c-"):
            self._text = [tag]

    def handle_endtag(self, tag):
        while self._stack and self._stack.pop()[0] != tag:
            pass
        if self._text and tag in ("p", "pre", "dt", "dd"):
            kind, text = self._text[0], "".join(self._text[1:])
            if kind == "archive" and tag == "p":
                self.archive_paragraph = text
            elif kind == "directions" and tag == "pre":
                self.directions = text
            elif kind == "dt" and tag == "dt":
                self._dt = text.strip()
            elif kind == "dd" and tag == "dd":
                self.facts.setdefault(self._section[2:], {})[self._dt] = text.strip()
            else:
                return
            self._text = None
        if tag == "section":
            self._section = None

    def handle_data(self, data):
        if self._text is not None:
            self._text.append(data)


@functools.lru_cache(maxsize=None)
def listed_sha256(name):
    """The sha256 that the folder's SHA256SUMS gives NAME."""
    with open(in_folder("SHA256SUMS"), encoding="utf-8") as stream:
        for line in stream:
            digest, _, listed = line.rstrip("\n").partition("  ")
            if listed == name:
                return digest
    raise AssertionError(f"SHA256SUMS does not name {name}")


@functools.lru_cache(maxsize=None)
def from_zip(zip_name, member):
    """MEMBER of the folder's ZIP_NAME, once the zip is the one SHA256SUMS names."""
    path = in_folder(zip_name)
    assert sha256_of(path) == listed_sha256(zip_name), f"{zip_name} is not the one SHA256SUMS names"
    with zipfile.ZipFile(path) as z:
        return z.read(member)


@functools.lru_cache(maxsize=None)
def page():
    facts = PageFacts()
    facts.feed(from_zip(f"quorvel-{version()}-web.zip", f"quorvel-{version()}-web/licenze.html").decode("utf-8"))
    return facts


@functools.lru_cache(maxsize=None)
def windows_notices():
    """The Windows notices' directions and each section's Source line, by
    the section's title (its name and version)."""
    text = from_zip(f"quorvel-{version()}-windows-x64.zip",
                    f"quorvel-{version()}-windows-x64/THIRD-PARTY-NOTICES.txt").decode("utf-8")
    rule = "-" * 72
    blocks = text.split(rule + "\n")
    directions = next((b for b in blocks if b.startswith("Corresponding Source\n")), "")
    sources = {}
    for block in blocks:
        title = re.match(r"(\d+)\. (.+)\n", block)
        source = re.search(r"^Source:  (.+)$", block, re.M)
        if title and source:
            sources[title.group(2)] = source.group(1)
    return directions.partition("\n\n")[2], sources


@functools.lru_cache(maxsize=None)
def bom_components(download):
    with open(in_folder(f"quorvel-{version()}-{download}.cdx.json"), encoding="utf-8") as stream:
        bom = json.load(stream)
    return [bom["metadata"]["component"]] + bom["components"]


def notices_sources(notices):
    """{component id: its source line} of the web page or the Windows
    notices; the Windows sections are matched to their ids through the
    bill of materials' names and versions."""
    if notices == "web":
        return {cid: facts.get("Source", "") for cid, facts in page().facts.items()}
    _, by_title = windows_notices()
    ids = {}
    for item in bom_components("windows-x64"):
        title = item["name"] + (f" {item['version']}" if item.get("version") else "")
        ids[title] = item["bom-ref"]
    missing = sorted(set(by_title) - set(ids))
    assert not missing, f"THIRD-PARTY-NOTICES.txt has sections that the bill of materials does not name: {missing}"
    return {ids[title]: line for title, line in by_title.items()}


def test_licenze_states_the_source_archive_digest_and_links_to_it():
    facts = page()
    path = in_folder(archive())
    data = open(path, "rb").read()
    digest = hashlib.sha256(data).hexdigest()
    stated = re.findall(r"\b[0-9a-f]{64}\b", facts.archive_paragraph)
    assert stated == [digest], \
        f"licenze.html's archive paragraph {facts.archive_paragraph!r} states {stated}, not {archive()}'s sha256 {digest}"
    size = re.search(r"\((\d+) kB", facts.archive_paragraph)
    assert size and int(size.group(1)) == round(len(data) / 1000), \
        f"licenze.html states {size and size.group(1)} kB, {archive()} is {len(data)} bytes"
    assert facts.archive_links and set(facts.archive_links) == {archive()}, \
        f"licenze.html links to {facts.archive_links}, not to {archive()} alone"
    inside = from_zip(f"quorvel-{version()}-web.zip", f"quorvel-{version()}-web/{archive()}")
    assert inside == data, f"the web zip's {archive()} is not the folder's, byte for byte"


@functools.lru_cache(maxsize=None)
def apt_source_stanza(package, package_version):
    """apt's index of sources' stanza of PACKAGE at PACKAGE_VERSION, '' when it has none."""
    shown = subprocess.run(["apt-cache", "showsrc", "--only-source", package], capture_output=True,
                           text=True, timeout=60, check=False)
    for stanza in shown.stdout.split("\n\n"):
        if re.search(rf"^Version: {re.escape(package_version)}$", stanza, re.M):
            return stanza
    return ""


def dsc_sha256(dsc, package, package_version):
    """The sha256 of DSC as apt-get source would fetch it: third-party-source/'s copy, else apt's index."""
    copy = os.path.join(RELEASE, "third-party-source", dsc)
    if os.path.isfile(copy):
        return sha256_of(copy), f"third-party-source/{dsc}"
    stanza = apt_source_stanza(package, package_version)
    listed = re.search(rf"^Checksums-Sha256:\n(?: .*\n)*? ([0-9a-f]{{64}}) \d+ {re.escape(dsc)}$", stanza + "\n", re.M)
    return (listed.group(1) if listed else None), "apt's index of sources"


def dsc_name(package, package_version):
    return f"{package}_{package_version.split(':', 1)[-1]}.dsc"


def directions_of(notices):
    if notices == "web":
        return page().directions
    if notices == "windows":
        return windows_notices()[0]
    text = from_zip(f"quorvel-{version()}-windows-x64.zip", f"quorvel-{version()}-windows-x64/SOURCE.txt")
    return text.decode("utf-8").partition("Corresponding Source\n\n")[2]


@pytest.mark.parametrize("notices", ["web", "windows", "windows SOURCE.txt"])
def test_corresponding_source_directions_are_right(notices):
    directions = directions_of(notices)
    assert directions, f"the {notices} notices give no directions to the Corresponding Source"
    assert f"the source archive {archive()}," in directions, \
        f"the {notices} notices' directions do not name {archive()}:\n{directions}"
    blocks = re.findall(r"is built from Debian's source package (\S+) (\S+):\n  (\S+)  sha256 ([0-9a-f]{64})\n"
                        r"|comes from Debian's source package (\S+) (\S+):\n  (\S+)  sha256 ([0-9a-f]{64})\n"
                        r"  fetch it with:  apt-get source (\S+)", directions)
    wrong = []
    for block in blocks:
        package, package_version, dsc, digest = block[0:4] if block[0] else block[4:8]
        if block[8] and block[8] != f"{package}={package_version}":
            wrong.append(f"{package} {package_version}: fetched with apt-get source {block[8]}")
        if dsc != dsc_name(package, package_version):
            wrong.append(f"{package} {package_version}: its .dsc is named {dsc}")
        actual, where = dsc_sha256(dsc, package, package_version)
        if actual != digest:
            wrong.append(f"{dsc}: the directions say sha256 {digest}, {where} {actual}")
    for package, package_version in re.findall(r"or from: +https://snapshot\.debian\.org/package/([^/]+)/([^/]+)/\n", directions):
        if not any(b[0] == package and b[1].replace("+", "%2B") == package_version for b in blocks):
            wrong.append(f"the snapshot link to {package}/{package_version} is not that of the source package named")
    if "third-party-source folder carries" in directions:
        held = os.listdir(os.path.join(RELEASE, "third-party-source"))
        for package in ("qt6-base", "nsis"):
            if not any(re.fullmatch(rf"{package}_[^_]+\.dsc", n) for n in held):
                wrong.append(f"third-party-source/ has no {package} .dsc, though the directions say it does")
    wanted = {"web": 2}.get(notices, 4)  # fmt, fast_float; and Qt, NSIS
    assert len(blocks) >= wanted, f"the {notices} notices' directions name {len(blocks)} source packages:\n{directions}"
    assert not wrong, f"the {notices} notices' directions: " + "; ".join(wrong)


@functools.lru_cache(maxsize=None)
def built_from(package, built_using):
    """(source, version) that the installed PACKAGE was built from; with
    BUILT_USING, the Built-Using entry it matches, and the builder's."""
    query = subprocess.run(["dpkg-query", "-W", "-f=${source:Package}\t${source:Version}\t${Built-Using}", package],
                           capture_output=True, text=True, timeout=60, check=False)
    assert query.returncode == 0, f"{package} is not installed: {query.stderr.strip()}"
    source, source_version, used = query.stdout.split("\t")
    if not built_using:
        return (source, source_version), None
    entries = [re.fullmatch(r"\s*(\S+) \(= (\S+)\)\s*", e) for e in used.split(",")]
    chosen = [m.groups() for m in entries if m and re.search(built_using, m.group(1))]
    assert len(chosen) == 1, f"{package}'s Built-Using {used!r} has no one entry matching {built_using!r}"
    return chosen[0], (source, source_version)


@functools.lru_cache(maxsize=None)
def qt_source_paths(orig):
    """The paths of the Qt source tarball, without its top folder."""
    with tarfile.open(orig) as tar:
        return frozenset(name.split("/", 1)[1] for name in tar.getnames() if "/" in name)


@pytest.mark.parametrize("notices", ["web", "windows"])
def test_every_component_source_line_is_right(notices):
    with open(COMPONENTS, encoding="utf-8") as stream:
        described = json.load(stream)["components"]
    sources = notices_sources(notices)
    assert "quorvel" in sources and len(sources) > 2, f"the {notices} notices give the sources {sources}"
    wrong = []
    qt = None
    for cid, line in sorted(sources.items()):
        if cid == "quorvel":
            if line != f"{archive()}, the source archive of this release" or not os.path.isfile(os.path.join(RELEASE, archive())):
                wrong.append(f"quorvel: {line!r}, not the folder's {archive()}")
            continue
        if cid == "qt":
            match = re.fullmatch(r"Debian's source package (\S+) (\S+) \((\S+), sha256 ([0-9a-f]{64})\), "
                                 r"built by tools/cross-qt\.sh of the Quorvel source archive", line)
            if not match:
                wrong.append(f"qt: {line!r}")
                continue
            package, package_version, dsc, digest = match.groups()
            qt = (package, package_version)
            actual, where = dsc_sha256(dsc, package, package_version)
            if dsc != dsc_name(package, package_version) or actual != digest or where == "apt's index of sources":
                wrong.append(f"qt: {line!r}: the .dsc in third-party-source/ is {where}, sha256 {actual}")
            continue
        if cid.startswith("qt-"):
            continue  # below, once Qt's own line is read
        component = described.get(cid)
        if not component or component["from"] != "debian":
            wrong.append(f"{cid}: no Debian component of packaging/notices/components.json, its line {line!r}")
            continue
        match = re.fullmatch(r"Debian's source package (\S+) (\S+)(?:, built by Debian's source package (\S+) (\S+))?", line)
        if not match:
            wrong.append(f"{cid}: {line!r} names no Debian source package")
            continue
        named = match.group(1, 2)
        builder = match.group(3, 4) if match.group(3) else None
        wanted, wanted_builder = built_from(component["package"], component.get("source_in_built_using"))
        if named != wanted or builder != wanted_builder:
            wrong.append(f"{cid}: {line!r}, but {component['package']} is built from {wanted}"
                         + (f" by {wanted_builder}" if wanted_builder else ""))
        elif not apt_source_stanza(*named):
            wrong.append(f"{cid}: {line!r}, which apt's index of sources does not have")
    for cid, line in sorted(sources.items()):
        if not cid.startswith("qt-"):
            continue
        match = re.fullmatch(r"in Debian's source package (\S+) (\S+), (\S+)(?: \(from .*\))?", line)
        if not match or qt is None or match.group(1, 2) != qt:
            wrong.append(f"{cid}: {line!r}, not a path in Qt's source package {qt}")
            continue
        orig = [n for n in os.listdir(os.path.join(RELEASE, "third-party-source"))
                if re.fullmatch(rf"{re.escape(qt[0])}_[^_]+\.orig\.tar\.xz", n)]
        if len(orig) != 1 or match.group(3) not in qt_source_paths(os.path.join(RELEASE, "third-party-source", orig[0])):
            wrong.append(f"{cid}: {line!r}: no {match.group(3)} in Qt's source {orig}")
    assert not wrong, f"the {notices} notices' source lines:\n  " + "\n  ".join(wrong)


# ------------------------------------------------------- the build records

def installed_version(package):
    got = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Abbrev}\t${Version}", package],
                         capture_output=True, text=True)
    status, _, found = got.stdout.partition("\t")
    return found if got.returncode == 0 and status.startswith("ii") else None


def owner(program):
    """The package that owns PROGRAM's file, as dpkg -S names it."""
    path = os.path.realpath(program)
    got = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True)
    assert got.returncode == 0, f"no package owns {path}"
    return got.stdout.split(":", 1)[0].split(",")[0].strip()


@pytest.mark.parametrize("download, binary, programs", [
    ("windows", "windows-x64", ["/usr/bin/makensis", "/usr/bin/x86_64-w64-mingw32-g++-posix"]),
    ("web", "web", ["/usr/bin/em++"]),
], ids=["windows", "web"])
def test_build_record_names_the_packages_of_the_build_at_this_machines_versions(download, binary, programs):
    """The record of a download: dpkg's .buildinfo shape, no date, the
    packages that own the build's compiler and packer among its sorted
    Installed-Build-Depends, each at the version installed here (where the
    release was made), and for Windows the key of Qt's cache."""
    from debian import deb822
    name = f"quorvel-{version()}-{binary}.buildinfo"
    with open(in_folder(name), encoding="utf-8") as stream:
        text = stream.read()
    record = deb822.BuildInfo(text)
    fields = {key: record[key] for key in ("Format", "Source", "Binary", "Version", "Build-Architecture")}
    assert fields == {"Format": "1.0", "Source": "quorvel", "Binary": f"quorvel-{version()}-{binary}",
                      "Version": version(), "Build-Architecture": subprocess.run(
                          ["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()}, \
        f"{name}: {fields}"
    assert not any(k.lower().startswith("build-date") for k in record), f"{name} holds a date: {text[:400]}"
    lines = text.split("Installed-Build-Depends:\n", 1)[1].splitlines()
    assert all(line.endswith(",") for line in lines[:-1]) and not lines[-1].endswith(","), \
        f"{name}: one ' package (= version),' a line, the last without comma: {lines[-2:]}"
    depends = [alternatives[0] for alternatives in record.relations["installed-build-depends"]]
    names = [d["name"] for d in depends]
    assert names == sorted(set(names)), f"{name}: the packages are not sorted, or one comes twice"
    wrong = [f"{d['name']} (= {d['version'][1]}), installed {installed_version(d['name'])}"
             for d in depends if d["version"] is None or d["version"][1] != installed_version(d["name"])]
    assert not wrong, f"{name} names versions that this machine does not have:\n  " + "\n  ".join(wrong)
    for program in programs:
        assert owner(program) in names, f"{name} lacks {owner(program)}, which owns {program}"
    if download == "windows":
        qt = installed_version("qt6-base-dev").split(":", 1)[-1].split("+")[0]
        assert re.fullmatch(rf"qt-{re.escape(qt)}-[0-9a-f]+", record.get("Qt-Cache-Key", "")), \
            f"{name}: Qt-Cache-Key {record.get('Qt-Cache-Key')!r} is not Qt {qt}'s cache"
