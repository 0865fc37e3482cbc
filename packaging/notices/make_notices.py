#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The third-party notices and the bill of materials of one download.

Both come from one list of components, made from the data each component
carries: Debian's copyright files, Qt's qt_attribution.json files (read with
Qt's own qtattributionsscanner) and, for what neither covers, qt.json. Run
with Debian's python3, which has python3-debian.

  make_notices.py qt-data SOURCE DSC OUT
      Reads the unpacked qt6-base source SOURCE, whose Debian source package
      is DSC, and writes OUT/attributions.json (every qt_attribution.json
      entry, its paths relative to SOURCE and its licence and copyright texts
      inlined), OUT/LICENSES/ (Qt's licence texts) and OUT/source.json (the
      source package's name, version, .dsc name and its sha256), for the
      Windows builds that link that Qt, with the version of the Unicode data
      that QtCore's tables are made from.

  make_notices.py qt-data-current OUT
      Exit status 0 when OUT holds the data that qt-data writes now, 1 when
      it is missing or of an older format (then it is to be made again).

  make_notices.py notices DOWNLOAD --version V --epoch SECONDS
                  [--notices FILE [--html --source-archive ARCHIVE]]
                  --bom FILE [--components FILE]
                  [--source FILE] [--readme IN OUT]
                  [--qt-prefix DIR --link-map FILE]
      DOWNLOAD is windows, web or debian (components.json names what each
      holds). Writes FILE, the notices (the Debian package's are its
      debian/copyright): which release of Quorvel, where the
      Corresponding Source is, then each component with its version,
      licence (SPDX), source and its copyright and licence texts; with
      --html, the same as a page of the site, in Italian around the
      notices, with the release's version and date (EPOCH's day, UTC) and
      a link to ARCHIVE, the source archive beside it. With --readme, writes
      the README as the download ships it: IN, and what the download holds. Writes the CycloneDX
      1.5 bill of materials of the same components, dated EPOCH, and with
      --components their list as JSON, for the tests. With --source, writes
      the directions to the Corresponding Source alone to that file too.
      The Windows download also needs the Qt it linked (--qt-prefix: its
      install folder, with the quorvel-notices/ folder that qt-data made)
      and the GNU ld map of the program's link (--link-map), from which the
      Qt libraries and their members that the program holds are read.

  make_notices.py bom-hashes BOM FILE...
      Writes into the bill of materials BOM, as the files of its main
      component (metadata.component.components, each of type file with its
      name and its SHA-256), the sha256 of each FILE: run on the downloads'
      final bytes, after they are signed. The serial number is made again
      from the new contents, so the same files give the same bytes.

Exit status 0; 1 with a message on standard error when data is missing or
unknown: a Qt attribution entry or a Debian licence name that the data does
not classify, a copyright file or Qt data that is not there.
"""
import argparse
import hashlib
import html
import json
import os
import re
import subprocess
import sys
import uuid
from datetime import datetime, timezone

HERE = os.path.dirname(os.path.abspath(__file__))
# What qt-data writes: a Qt's quorvel-notices/ data of another format is
# made again from its source (tools/cross-qt.sh asks qt-data-current).
QT_DATA_FORMAT = 2


class DataError(Exception):
    pass


def load_json(path):
    try:
        with open(path, encoding="utf-8") as stream:
            return json.load(stream)
    except (OSError, ValueError) as error:
        raise DataError(f"{path}: {error}") from error


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as stream:
        return stream.read()


# ---------------------------------------------------------------- Qt's data

def qt_data(source, dsc, out):
    """Scans Qt's attribution files and keeps what the notices need of them."""
    scanner = "/usr/lib/qt6/libexec/qtattributionsscanner"
    if not os.access(scanner, os.X_OK):
        raise DataError(f"{scanner} is missing (Debian's qt6-documentation-tools)")
    scan = subprocess.run([scanner, "--output-format", "json", "--silent", source],
                          capture_output=True, text=True, check=False)
    if scan.returncode != 0:
        raise DataError(f"qtattributionsscanner failed: {scan.stderr.strip()}")
    entries = json.loads(scan.stdout)
    source = os.path.abspath(source)

    def relative(path):
        return os.path.relpath(os.path.normpath(path), source) if path else ""

    kept = []
    for entry in entries:
        files = [entry.get("LicenseFile", "")] + list(entry.get("LicenseFiles", []))
        texts = []
        for path in files:
            if path:
                texts.append({"file": relative(path), "text": read_text(path)})
        copyright_text = entry.get("Copyright", "")
        if entry.get("CopyrightFile"):
            copyright_text = read_text(entry["CopyrightFile"])
        kept.append({
            "Id": entry["Id"], "Name": entry.get("Name", ""), "Version": entry.get("Version", ""),
            "LicenseId": entry.get("LicenseId", ""), "License": entry.get("License", ""),
            "Homepage": entry.get("Homepage", ""), "QtUsage": entry.get("QtUsage", ""),
            "QtParts": entry.get("QtParts", []), "Path": relative(entry.get("Path", "")),
            "Copyright": copyright_text, "LicenseTexts": texts,
        })
    kept.sort(key=lambda e: e["Id"])
    os.makedirs(os.path.join(out, "LICENSES"), exist_ok=True)
    for name in sorted(os.listdir(os.path.join(source, "LICENSES"))):
        with open(os.path.join(source, "LICENSES", name), "rb") as src, \
             open(os.path.join(out, "LICENSES", name), "wb") as dst:
            dst.write(src.read())
    package, version = (subprocess.run(["dpkg-parsechangelog", "-l", os.path.join(source, "debian/changelog"),
                                        f"-S{field}"], capture_output=True, text=True, check=True).stdout.strip()
                        for field in ("Source", "Version"))
    with open(dsc, "rb") as stream:
        dsc_sha256 = hashlib.sha256(stream.read()).hexdigest()
    # The unscanned data: the MIME database that QtCore embeds.
    mime = os.path.join(source, "src/corelib/mimetypes/mime/packages/freedesktop.org.xml")
    unicode_version = qt_unicode_version(source)
    with open(os.path.join(out, "attributions.json"), "w", encoding="utf-8") as stream:
        json.dump(kept, stream, indent=1, sort_keys=True, ensure_ascii=False)
        stream.write("\n")
    with open(os.path.join(out, "source.json"), "w", encoding="utf-8") as stream:
        json.dump({"format": QT_DATA_FORMAT, "package": package, "version": version,
                   "dsc": os.path.basename(dsc), "dsc_sha256": dsc_sha256,
                   "has_mime_database": os.path.exists(mime), "unicode_version": unicode_version},
                  stream, indent=1, sort_keys=True)
        stream.write("\n")


def qt_unicode_version(source):
    """The version of the Unicode data that QtCore's tables are generated
    from: that of the UCD files in util/unicode/data (each one's first line
    names it, as "# DerivedAge-14.0.0.txt"), which the generated
    qunicodetables.cpp must name too. Qt's attribution gives the UCD's
    revision instead (28 for 14.0.0)."""
    data = os.path.join(source, "util/unicode/data")
    versions = {}
    for name in sorted(os.listdir(data)) if os.path.isdir(data) else []:
        with open(os.path.join(data, name), encoding="utf-8", errors="replace") as stream:
            match = re.match(r"#\s*\S+?-(\d+\.\d+\.\d+)\.txt\b", stream.readline())
        if match:
            versions[name] = match.group(1)
    if len(set(versions.values())) != 1:
        raise DataError(f"{data}: no one Unicode version in its files' first lines: {versions}")
    version = next(iter(versions.values()))
    tables = read_text(os.path.join(source, "src/corelib/text/qunicodetables.cpp"))
    match = re.search(r"autogenerated from the Unicode (\d+\.\d+) database", tables)
    if not match or not f"{version}.".startswith(match.group(1) + "."):
        raise DataError(f"qunicodetables.cpp is not generated from the Unicode {version} of {data}")
    return version


def qt_data_current(out):
    """Whether OUT holds Qt's notices data in the format that qt-data writes."""
    try:
        return load_json(os.path.join(out, "source.json")).get("format") == QT_DATA_FORMAT
    except DataError:
        return False


def qt_features(prefix):
    """Every feature that the Qt installed in PREFIX was configured with."""
    features = set()
    mkspecs = os.path.join(prefix, "mkspecs")
    paths = [os.path.join(mkspecs, "qconfig.pri")]
    modules = os.path.join(mkspecs, "modules")
    paths += [os.path.join(modules, name) for name in sorted(os.listdir(modules))]
    for path in paths:
        for line in read_text(path).splitlines():
            match = re.match(r"\s*QT\.[\w.]+\.enabled_features\s*\+?=(.*)$", line)
            if match:
                features.update(match.group(1).split())
    return features


def link_members(map_path):
    """The archives and archive members that a GNU ld map says the link took.

    Returns a set of "libNAME.a", "libNAME.a(member)" and "name.obj" strings."""
    taken = set()
    for line in read_text(map_path).splitlines():
        # "Archive member included to satisfy reference by file (symbol)":
        # ARCHIVE(MEMBER) at the start of a line.
        match = re.match(r"^(\S+\.a)\(([^()]+)\)$", line)
        if match:
            archive = os.path.basename(match.group(1))
            taken.add(archive)
            taken.add(f"{archive}({match.group(2)})")
        # Object files given to the link itself (Qt's resources among them).
        match = re.match(r"^LOAD (\S+\.obj)$", line)
        if match:
            taken.add(os.path.basename(match.group(1)))
    if not taken:
        raise DataError(f"{map_path}: no archive member in this link map")
    return taken


def qt_is_linked(rule, features, taken):
    """Whether a qt.json rule holds for this link: one of its archives or
    members taken, and every one of its features on."""
    linked = any(name in taken for name in rule.get("linked", []))
    return linked and all(feature in features for feature in rule.get("features", []))


# ------------------------------------------------------ Debian's copyright

def dep5_text(package):
    path = f"/usr/share/doc/{package}/copyright"
    if not os.path.exists(path):
        raise DataError(f"{path} is missing: is {package} installed?")
    return path


def spdx_of(name, licences):
    name = name.strip()
    if name not in licences:
        raise DataError(f"Debian's licence name {name!r} has no SPDX form in components.json")
    return licences[name]


def debian_notice(described, licences):
    """The copyright holders and licence texts of a component, from a Debian
    package's copyright file; and its licence, as SPDX."""
    path = dep5_text(described.get("copyright_of", described["package"]))
    if "sections" in described:
        lines = read_text(path).splitlines()
        parts = []
        for section in described["sections"]:
            start = next((i for i, line in enumerate(lines) if re.search(section["start"], line)), None)
            if start is None:
                raise DataError(f"{path}: no line matches {section['start']!r}")
            end = next((i for i in range(start + 1, len(lines)) if re.search(section["end"], lines[i])),
                       len(lines))
            parts.append("\n".join(lines[start:end]).rstrip())
        return "\n\n".join(parts) + "\n", described["licence"]

    from debian.copyright import Copyright  # Debian's python3-debian
    with open(path, encoding="utf-8") as stream:
        copyright_file = Copyright(stream, strict=False)
    standalone = {p.license.synopsis: p.license.text for p in copyright_file.all_license_paragraphs()}
    exact = set(described.get("files", []))
    under = tuple(described.get("files_under", []))
    skip = tuple(described.get("skip_under", []))
    chosen = []
    for paragraph in copyright_file.all_files_paragraphs():
        patterns = [p for p in paragraph.files if p in exact or (p.startswith(under) and under)]
        patterns = [p for p in patterns if not (skip and p.startswith(skip))]
        if patterns:
            chosen.append((patterns, paragraph))
    if not chosen:
        raise DataError(f"{path}: no Files paragraph for {described['name']}")
    blocks, spdx, texts_needed = [], [], []
    for patterns, paragraph in chosen:
        synopsis = paragraph.license.synopsis.strip()
        spdx.append(spdx_of(synopsis, licences))
        block = f"Files: {' '.join(patterns)}\nCopyright: {paragraph.copyright.strip()}\nLicense: {synopsis}"
        if paragraph.license.text.strip():
            block += "\n" + paragraph.license.text.rstrip()
        blocks.append(block)
        for name in re.split(r"\s+(?:or|and)\s+", synopsis, flags=re.I):
            if name not in texts_needed and not paragraph.license.text.strip():
                texts_needed.append(name)
    for name in texts_needed:
        text = standalone.get(name) or standalone.get(re.sub(r"\s+with\s+.*$", "", name))
        if text:
            blocks.append(f"License: {name}\n{text.rstrip()}")
    # Each licence once: the terms of the paragraphs' AND-expressions.
    unique = []
    for expression in spdx:
        for term in ([expression] if " OR " in expression else expression.split(" AND ")):
            if term not in unique:
                unique.append(term)
    licence = unique[0] if len(unique) == 1 else " AND ".join(
        f"({e})" if " OR " in e else e for e in unique)
    return "\n\n".join(blocks) + "\n", licence


def dsc_digest(package, version):
    """The sha256 of a Debian source package's .dsc, from apt's index of
    sources (a deb-src entry); None when apt does not know it."""
    show = subprocess.run(["apt-cache", "showsrc", "--only-source", package],
                          capture_output=True, text=True, check=False)
    stanzas = show.stdout.split("\n\n") if show.returncode == 0 else []
    stanza = next((s for s in stanzas if re.search(rf"^Version: {re.escape(version)}$", s, re.M)), "")
    match = re.search(r"^Checksums-Sha256:\n((?: .*\n?)+)", stanza, re.M)
    for line in (match.group(1).splitlines() if match else []):
        digest, _, name = line.split()
        if name.endswith(".dsc"):
            return name, digest
    return None


def debian_versions(package, built_using=None):
    """A package's version and its source package's name and version. With
    BUILT_USING, a regular expression over package names, the source is the
    entry of the package's Built-Using field that it matches: a package such
    as gcc-mingw-w64's runtime is built from another package's source."""
    query = subprocess.run(["dpkg-query", "-W", "-f=${Version}\t${source:Package}\t${source:Version}\t"
                            "${Built-Using}", package], capture_output=True, text=True, check=False)
    if query.returncode != 0:
        raise DataError(f"{package} is not installed (dpkg-query: {query.stderr.strip()})")
    version, source_package, source_version, used = query.stdout.split("\t")
    if built_using:
        entries = [re.fullmatch(r"\s*(\S+) \(= (\S+)\)\s*", entry) for entry in used.split(",") if entry.strip()]
        chosen = [m.groups() for m in entries if m and re.search(built_using, m.group(1))]
        if len(chosen) != 1:
            raise DataError(f"{package}: its Built-Using field ({used!r}) has no one entry matching "
                            f"{built_using!r}")
        (built_from, built_version), = chosen
        return version, built_from, built_version, (source_package, source_version)
    return version, source_package, source_version, None


# -------------------------------------------------------- the components

def purl_deb(source_package, version):
    return f"pkg:deb/debian/{source_package}@{version.replace('+', '%2B')}?arch=source"


def components_of(download, args):
    data = load_json(os.path.join(HERE, "components.json"))
    licences = data["licences"]
    if download not in data["downloads"]:
        raise DataError(f"no download {download!r} in components.json")
    qt = None
    if download == "windows":
        qt = windows_qt(args)
    result = []
    for component_id in data["downloads"][download]:
        if component_id == "qt-attributions":
            result.extend(qt["attributions"])
            continue
        described = data["components"][component_id]
        origin = described["from"]
        item = {"id": component_id, "name": described["name"], "url": described.get("url", ""),
                "evidence": described.get("evidence", {}), "no_notice_needed": described.get("no_notice_needed", "")}
        if origin == "quorvel":
            item.update(version=args.version, licence=described["licence"],
                        source=f"quorvel-{args.version}.tar.xz, the source archive of this release",
                        text="Quorvel is free software under the GNU General Public License, version 3 "
                             "or (at your option) any later version: see COPYING.txt.\n")
        elif origin == "qt":
            licence_texts = "\n\n".join(read_text(os.path.join(qt["data"], name)).rstrip()
                                        for name in described["licence_files"])
            item.update(version=qt["version"], licence=described["licence"], source=qt["source_line"],
                        purl=purl_deb(qt["package"], qt["debian_version"]),
                        name=f"Qt (qtbase: {', '.join(qt['modules'])})",
                        text=f"{qt['inside_line']}\n\nCopyright (C) The Qt Company Ltd. and other "
                             f"contributors.\n\n{licence_texts}\n")
        elif origin == "debian":
            version, source_package, source_version, builder = debian_versions(
                described["package"], described.get("source_in_built_using"))
            text, licence = debian_notice(described, licences)
            source = f"Debian's source package {source_package} {source_version}"
            if builder:
                source += f", built by Debian's source package {builder[0]} {builder[1]}"
            item.update(version=version, licence=licence, text=text, source=source,
                        inside=described.get("inside", ""),
                        purl=purl_deb(source_package, source_version),
                        debian_source=(source_package, source_version))
        else:
            raise DataError(f"component {component_id}: unknown origin {origin!r}")
        result.append(item)
    return result, qt


def qt_spdx(entry, rule):
    """An entry's licence as an SPDX expression: operators in capitals, and
    the deprecated bare GPL-2.0 as what it means, GPL-2.0-only."""
    licence = rule.get("licence") or entry["LicenseId"]
    licence = re.sub(r"\s+or\s+", " OR ", re.sub(r"\s+and\s+", " AND ", licence))
    licence = re.sub(r"\bGPL-2\.0(?![-+\w])", "GPL-2.0-only", licence)
    if not licence:
        raise DataError(f"Qt's {entry['Id']} has no SPDX licence: give one in qt.json")
    return licence


def windows_qt(args):
    if not (args.qt_prefix and args.link_map):
        raise DataError("the Windows notices need --qt-prefix and --link-map")
    data_dir = os.path.join(args.qt_prefix, "quorvel-notices")
    if not os.path.exists(os.path.join(data_dir, "attributions.json")):
        raise DataError(f"{data_dir}: no Qt notices data (tools/cross-qt.sh windows makes it)")
    rules = load_json(os.path.join(HERE, "qt.json"))
    attributions = load_json(os.path.join(data_dir, "attributions.json"))
    source = load_json(os.path.join(data_dir, "source.json"))
    if source.get("format") != QT_DATA_FORMAT:
        raise DataError(f"{data_dir}: Qt notices data of another format (tools/cross-qt.sh windows "
                        "makes it again)")
    features = qt_features(args.qt_prefix)
    taken = link_members(args.link_map)
    version = None
    for line in read_text(os.path.join(args.qt_prefix, "mkspecs/qconfig.pri")).splitlines():
        match = re.match(r"QT_VERSION\s*=\s*(\S+)", line)
        if match:
            version = match.group(1)
    if not version:
        raise DataError("no QT_VERSION in the Qt's qconfig.pri")
    modules = [name for name, archive in rules["modules"] if archive in taken]
    package, debian_version = source["package"], source["version"]
    qt = {"data": data_dir, "version": version, "package": package, "debian_version": debian_version,
          "modules": modules, "dsc": source["dsc"], "dsc_sha256": source["dsc_sha256"],
          "source_line": f"Debian's source package {package} {debian_version} "
                         f"({source['dsc']}, sha256 {source['dsc_sha256']}), built by tools/cross-qt.sh "
                         "of the Quorvel source archive",
          "inside_line": f"Qt {version} is inside: built from Debian's {package} {debian_version}, "
                         "used under GPL-3.0."}
    scanned = {entry["Id"] for entry in attributions}
    unknown = sorted(scanned - set(rules["attributions"]))
    if unknown:
        raise DataError("Qt attribution entries that qt.json does not say whether the program links: "
                        + ", ".join(unknown))
    items = []
    for entry in attributions:
        rule = rules["attributions"][entry["Id"]]
        if "not_linked" in rule or not qt_is_linked(rule, features, taken):
            continue
        texts = "\n\n".join(t["text"].rstrip() for t in entry["LicenseTexts"])
        body = entry["Copyright"].rstrip() + "\n\n"
        if rule.get("credit"):
            body += rule["credit"] + "\n\n"
        body += f"License: {entry['License'] or qt_spdx(entry, rule)}\n\n{texts}\n" if texts else \
            f"License: {entry['License']}\n"
        # The version of the entry's data, where Qt's attribution gives
        # another number (as the UCD's revision for its Unicode version).
        version = source[rule["version_from"]] if rule.get("version_from") else entry["Version"]
        items.append({"id": f"qt-{entry['Id']}", "name": entry["Name"], "version": version,
                      "licence": qt_spdx(entry, rule), "url": entry["Homepage"],
                      "source": f"in Debian's source package {package} {debian_version}, {entry['Path']}",
                      "purl": purl_deb(package, debian_version),
                      "inside": entry["QtUsage"], "text": body, "evidence": {"nm": rule.get("nm", "")}})
    for unscanned_id, rule in sorted(rules["unscanned"].items()):
        if not qt_is_linked(rule, features, taken):
            continue
        texts = "\n\n".join(read_text(os.path.join(data_dir, name)).rstrip() for name in rule["licence_files"])
        items.append({"id": f"qt-{unscanned_id}", "name": rule["name"], "version": rule.get("version", ""),
                      "licence": rule["licence"], "url": rule["url"],
                      "source": f"in Debian's source package {package} {debian_version}, {rule['path']} "
                                f"(from {rule['from']})",
                      "purl": purl_deb(package, debian_version), "inside": rule["inside"],
                      "text": rule["copyright"] + "\n\n" + texts + "\n", "evidence": {"nm": rule.get("nm", "")}})
    qt["attributions"] = items
    return qt


# ---------------------------------------------------------------- output

def source_directions(download, args, components, qt):
    lines = [
        "Corresponding Source",
        "",
        f"The source of this release of Quorvel is the source archive quorvel-{args.version}.tar.xz,",
        "published beside this download in the same release, whose SHA256SUMS covers it. It holds",
        "every file of the release's commit, the scripts that build each download among them.",
    ]
    if qt:
        lines += [
            "",
            f"Qt {qt['version']}, inside quorvel.exe, is built from Debian's source package "
            f"{qt['package']} {qt['debian_version']}:",
            f"  {qt['dsc']}  sha256 {qt['dsc_sha256']}",
            f"  fetch it with:  apt-get source {qt['package']}={qt['debian_version']}",
            f"  or from:        https://snapshot.debian.org/package/{qt['package']}/"
            f"{qt['debian_version'].replace('+', '%2B')}/",
            "  built with tools/cross-qt.sh and cmake/windows-toolchain.cmake of the source archive.",
        ]
    for component in components:
        if component.get("debian_source") and component["id"] in ("fmt", "fast_float", "nsis"):
            package, version = component["debian_source"]
            lines += ["", f"{component['name']} {component['version']} comes from Debian's source package "
                          f"{package} {version}:"]
            # Named in every download alike, or the same commit would make
            # other bytes on a machine whose apt has no index of sources.
            dsc = dsc_digest(package, version)
            if not dsc:
                raise DataError(f"apt knows no source package {package} {version}: the downloads "
                                "name its .dsc's digest (tools/setup.sh --windows or --web adds "
                                "deb-src)")
            lines.append(f"  {dsc[0]}  sha256 {dsc[1]}")
            lines += [f"  fetch it with:  apt-get source {package}={version}"]
    if qt:
        lines += ["", "The release's third-party-source folder carries the Debian source packages of",
                  "Qt and NSIS themselves, whose licences ask that their source go with them."]
    return "\n".join(lines) + "\n"


TITLES = {"windows": "Quorvel for Windows", "web": "Quorvel on the web",
          "debian": "Quorvel, Debian package"}


def notices_text(download, args, components, qt, source):
    out = [f"{TITLES[download]} {args.version}: third-party notices", "=" * 72, ""]
    if qt:
        out += [qt["inside_line"], ""]
    out += ["This download holds Quorvel and the works of others listed below, each under",
            "its own licence; each entry gives its licence (as an SPDX expression), its",
            "source, and its copyright and licence texts.", ""]
    for number, component in enumerate(components, 1):
        version = f" {component['version']}" if component["version"] else ""
        out.append(f"{number:3d}. {component['name']}{version}  [{component['licence']}]")
    out += ["", "-" * 72, source]
    for number, component in enumerate(components, 1):
        version = f" {component['version']}" if component["version"] else ""
        out += ["-" * 72, f"{number}. {component['name']}{version}", "",
                f"Licence: {component['licence']}", f"Source:  {component['source']}"]
        if component.get("url"):
            out.append(f"Home:    {component['url']}")
        if component.get("inside"):
            out.append(f"Inside:  {component['inside']}")
        if component.get("no_notice_needed"):
            out.append(f"Note:    {component['no_notice_needed']}")
        out += ["", component["text"].rstrip(), ""]
    return "\n".join(out) + "\n"


MONTHS = ("gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno", "luglio", "agosto",
          "settembre", "ottobre", "novembre", "dicembre")


def notices_html(download, args, components, qt, source):
    """The notices as a page of the site (licenze.html): in Italian, the
    release's version and date and the link to its exact source, the source
    archive beside the page (--source-archive); then, in English, the same
    notices as the text's, from the same components: their index, the
    directions to the sources, and each component a section with its
    heading, its facts (version, licence, source, home) and its copyright
    and licence texts. The page has the site's style, face and icons (the
    site's step gives them their digests' names); no script."""
    if not args.source_archive:
        raise DataError("the notices' page needs --source-archive: it links to the page's source")
    e = html.escape
    version = e(args.version)
    archive = os.path.basename(args.source_archive)
    with open(args.source_archive, "rb") as stream:
        data = stream.read()
    released = datetime.fromtimestamp(args.epoch, timezone.utc)
    day = f"{released.day} {MONTHS[released.month - 1]} {released.year}"
    link = f'<a href="{e(archive)}" type="application/x-xz" download>{e(archive)}</a>'

    def linked(text):
        """Escaped text, with each mention of the source archive a link to it."""
        return e(text).replace(e(archive), link)

    title = f"{TITLES[download]} {args.version}: third-party notices"
    out = [
        "<!DOCTYPE html>",
        '<html lang="it">',
        "<head>",
        '<meta charset="utf-8">',
        '<meta name="viewport" content="width=device-width, initial-scale=1">',
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'self'; "
        "font-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'\">",
        '<meta name="referrer" content="no-referrer">',
        f"<title>Quorvel {version}: licenze e sorgenti</title>",
        '<link rel="icon" type="image/png" sizes="32x32" href="quorvel-32.png">',
        '<link rel="stylesheet" href="quorvel.css">',
        "</head>",
        "<body>",
        '<main id="licenze">',
        "<header>",
        "<h1>Quorvel: licenze e sorgenti</h1>",
        f'<p>Versione {version} del <time datetime="{released:%Y-%m-%d}">{day}</time>.</p>',
        "</header>",
        '<p><a href="./">Torna a Quorvel</a></p>',
        '<h2 id="sorgente">Il sorgente</h2>',
        "<p>Quorvel \u00e8 software libero, sotto la GNU General Public License, versione 3 o "
        'successiva (<a href="COPYING.txt">COPYING.txt</a>). Questa pagina arriva al browser come '
        "codice oggetto, il WebAssembly e il suo caricatore; il suo sorgente esatto \u00e8 "
        "l\u2019archivio qui sotto: tutti i file del commit da cui \u00e8 fatta, con gli script che "
        "la costruiscono. \u00c8 lo stesso file della release.</p>",
        f'<p class="archivio">{link} ({len(data) / 1000:.0f} kB; SHA-256 '
        f"<code>{hashlib.sha256(data).hexdigest()}</code>)</p>",
        "<p>Qui sotto, in inglese, le opere di altri che la pagina contiene, ciascuna con la sua "
        "licenza e il suo sorgente.</p>",
        '<div lang="en">',
        f'<h2 id="notices">{e(title)}</h2>',
    ]
    if qt:
        out.append(f"<p>{e(qt['inside_line'])}</p>")
    out += ["<p>This download holds Quorvel and the works of others listed below, each under its "
            "own licence; each entry gives its licence (as an SPDX expression), its source, and "
            "its copyright and licence texts.</p>",
            '<ol class="indice">']
    for component in components:
        titled = component["name"] + (f" {component['version']}" if component["version"] else "")
        out.append(f'<li><a href="#c-{e(component["id"])}">{e(titled)}</a> '
                   f"[{e(component['licence'])}]</li>")
    out.append("</ol>")
    heading, _, directions = source.partition("\n\n")
    out += ['<section aria-labelledby="corresponding-source">',
            f'<h3 id="corresponding-source">{e(heading)}</h3>',
            f"<pre>{linked(directions.rstrip())}</pre>",
            "</section>"]
    facts = (("Version", "version"), ("Licence", "licence"), ("Source", "source"),
             ("Home", "url"), ("Inside", "inside"), ("Note", "no_notice_needed"))
    for number, component in enumerate(components, 1):
        anchor = f"c-{e(component['id'])}"
        titled = component["name"] + (f" {component['version']}" if component["version"] else "")
        out += [f'<section id="{anchor}" aria-labelledby="{anchor}-h">',
                f'<h3 id="{anchor}-h">{number}. {e(titled)}</h3>',
                "<dl>"]
        for label, key in facts:
            value = component.get(key)
            if not value:
                continue
            shown = f'<a href="{e(value)}">{e(value)}</a>' if key == "url" else linked(value)
            out.append(f"<dt>{label}</dt><dd>{shown}</dd>")
        out += ["</dl>", f"<pre>{e(component['text'].rstrip())}</pre>", "</section>"]
    out += ["</div>", "</main>", "</body>", "</html>"]
    return "\n".join(out) + "\n"


def bom(download, args, components):
    """A CycloneDX 1.5 bill of materials of the components."""
    def licences(expression):
        if re.fullmatch(r"[A-Za-z0-9.+-]+", expression) and not expression.startswith("LicenseRef-"):
            return [{"license": {"id": expression}}]
        return [{"expression": expression}]

    def entry(component, kind):
        item = {"type": kind, "bom-ref": component["id"], "name": component["name"]}
        if component["version"]:
            item["version"] = component["version"]
        item["licenses"] = licences(component["licence"])
        if component.get("purl"):
            item["purl"] = component["purl"]
        references = []
        if component.get("url"):
            references.append({"type": "website", "url": component["url"]})
        if references:
            item["externalReferences"] = references
        item["properties"] = [{"name": "quorvel:source", "value": component["source"]}]
        return item

    main = next(c for c in components if c["id"] == "quorvel")
    others = [c for c in components if c["id"] != "quorvel"]
    timestamp = datetime.fromtimestamp(args.epoch, timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    body = {
        "bomFormat": "CycloneDX", "specVersion": "1.5", "version": 1,
        "metadata": {"timestamp": timestamp,
                     "component": entry(main, "application"),
                     "properties": [{"name": "quorvel:download", "value": download}]},
        "components": [entry(c, "library") for c in others],
        "dependencies": [{"ref": "quorvel", "dependsOn": [c["id"] for c in others]}],
    }
    return bom_text(body)


def bom_text(body):
    """A bill of materials with the serial number made from its contents,
    so that the same contents give the same bytes."""
    body = {k: v for k, v in body.items() if k != "serialNumber"}
    digest = hashlib.sha256(json.dumps(body, sort_keys=True).encode()).hexdigest()
    body = {"bomFormat": body.pop("bomFormat"), "specVersion": body.pop("specVersion"),
            "serialNumber": f"urn:uuid:{uuid.uuid5(uuid.NAMESPACE_URL, digest)}", **body}
    return json.dumps(body, indent=2, ensure_ascii=False) + "\n"


def bom_hashes(path, files):
    """Writes into the bill of materials PATH the sha256 of each of FILES,
    as the files of its main component (CycloneDX components of type file,
    by name), in the order given; files named already are given again."""
    body = load_json(path)
    main = body["metadata"]["component"]
    entries = {}
    for name in files:
        with open(name, "rb") as stream:
            digest = hashlib.sha256(stream.read()).hexdigest()
        base = os.path.basename(name)
        entries[base] = {"type": "file", "bom-ref": f"file:{base}", "name": base,
                         "hashes": [{"alg": "SHA-256", "content": digest}]}
    kept = [c for c in main.get("components", []) if c.get("name") not in entries]
    main["components"] = kept + list(entries.values())
    write(path, bom_text(body))


# The README's sections that are about the source tree (building it,
# testing it, its documents), which a download does not hold.
SOURCE_TREE_SECTIONS = ("Run", "Test", "More")


def readme(text, args, qt):
    """The README as a download ships it: the project's README without the
    sections about the source tree, its images (files of the source tree)
    left out and its links to the source tree's documents made into their
    names in the source archive, then what the download holds of others."""
    archive = f"quorvel-{args.version}.tar.xz"

    def link(match):
        label, target = match.group(1), match.group(2)
        if label.strip("`") == target:
            return f"{target} (in the source archive {archive})"
        return f"{label} ({target} in the source archive {archive})"

    out = []
    skipping = False
    for line in text.rstrip("\n").splitlines():
        heading = re.match(r"^(#{1,2})\s+(.*?)\s*$", line)
        if heading:
            skipping = len(heading.group(1)) == 2 and heading.group(2) in SOURCE_TREE_SECTIONS
        if skipping or re.match(r"^!\[[^]]*\]\((?![a-z]+:)", line):
            continue
        out.append(re.sub(r"\[([^]]+)\]\((?![a-z]+:|#)([^)#\s]+)(?:#[^)]*)?\)", link, line))
    lines = ["", "## In this download", ""]
    if qt:
        lines += [qt["inside_line"], ""]
    lines += ["THIRD-PARTY-NOTICES.txt lists every work of others inside it, with its licence;",
              f"SOURCE.txt says where its Corresponding Source is ({archive} and",
              "Debian's source packages)."] if args.download == "windows" else \
             ["licenze.html lists every work of others inside it, with its licence, and where",
              f"its Corresponding Source is ({archive} and Debian's source packages)."]
    # Blank lines where sections were left out come once.
    body = re.sub(r"\n{3,}", "\n\n", "\n".join(out))
    return body + "\n" + "\n".join(lines) + "\n"


def write(path, text):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as stream:
        stream.write(text)


def main(argv):
    parser = argparse.ArgumentParser(description="third-party notices and bill of materials")
    commands = parser.add_subparsers(dest="command", required=True)
    scan = commands.add_parser("qt-data")
    scan.add_argument("source")
    scan.add_argument("dsc")
    scan.add_argument("out")
    current = commands.add_parser("qt-data-current")
    current.add_argument("out")
    hashes = commands.add_parser("bom-hashes")
    hashes.add_argument("bom")
    hashes.add_argument("files", nargs="+")
    make = commands.add_parser("notices")
    make.add_argument("download", choices=["windows", "web", "debian"])
    make.add_argument("--version", required=True)
    make.add_argument("--epoch", type=int, required=True)
    make.add_argument("--notices")
    make.add_argument("--html", action="store_true")
    make.add_argument("--bom", required=True)
    make.add_argument("--components")
    make.add_argument("--source")
    make.add_argument("--source-archive")
    make.add_argument("--readme", nargs=2, metavar=("IN", "OUT"))
    make.add_argument("--qt-prefix")
    make.add_argument("--link-map")
    args = parser.parse_args(argv[1:])
    try:
        if args.command == "qt-data":
            qt_data(args.source, args.dsc, args.out)
            return 0
        if args.command == "qt-data-current":
            return 0 if qt_data_current(args.out) else 1
        if args.command == "bom-hashes":
            bom_hashes(args.bom, args.files)
            return 0
        components, qt = components_of(args.download, args)
        # The directions to the sources only where a download carries them
        # (the Debian package's bill of materials needs none).
        source = source_directions(args.download, args, components, qt) \
            if args.notices or args.source else None
        if args.notices:
            write(args.notices, (notices_html if args.html else notices_text)(
                args.download, args, components, qt, source))
        write(args.bom, bom(args.download, args, components))
        if args.components:
            listed = [{k: c.get(k, "") for k in ("id", "name", "version", "licence", "evidence")}
                      for c in components]
            write(args.components, json.dumps(listed, indent=1, ensure_ascii=False) + "\n")
        if args.source:
            write(args.source, source)
        if args.readme:
            write(args.readme[1], readme(read_text(args.readme[0]), args, qt))
    except (DataError, OSError, subprocess.CalledProcessError) as error:
        print(f"make_notices.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
