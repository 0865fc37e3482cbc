#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Every component that a download holds has its notice, and nothing else.

  check_notices.py windows --components C --notices N --bom B (--exe EXE | --symbols FILE)
                   --exe EXE --setup SETUP --link-map MAP --qt-prefix QT
                   (--build-dir DIR [--ninja NINJA] | --deps FILE)
  check_notices.py web     --components C --notices N --bom B --trace TRACE --site DIR
                   (--build-dir DIR [--ninja NINJA] | --deps FILE)
  check_notices.py debian  --components C --bom B --copyright FILE
  check_notices.py hashes  --bom B FILE...

C is the list of components that make_notices.py wrote with the notices N
and the bill of materials B. The checks:
- N lists exactly C's components, each with a section of its own, and B
  names the same components (the web's licenze.html is read by its text
  alone, whatever its markup);
- what the download holds, found without C, shows every component that has
  evidence in packaging/notices/ (components.json, and qt.json for Qt's
  parts); each one found is in C, and each one in C is found. The evidence:
  for Windows the defined symbols of the unstripped program (read with
  x86_64-w64-mingw32-nm from EXE, or a list of names one a line from
  FILE), the strings in the bytes of EXE and of the setup program SETUP;
  for the web the files that the WebAssembly link took (its wasm-ld
  --trace) and the name tables of the site's faces; for both, the Debian
  headers that the objects the link took (from the trace or the GNU ld map
  MAP) were compiled with, from the build's dependency data (`ninja -t
  deps` in DIR, or its output in FILE), a header copied into the build
  tree counting as Debian's when its bytes are those of /usr/include's;
- every licence text that a component's licence asks to go with the
  binary is in the component's section of N, with its copyright lines
  (the sections follow the list, in its order): as the Debian
  package's copyright file (/usr/share/doc/PACKAGE/copyright) has them, or
  Qt's own licence files and attribution texts (QT/quorvel-notices);
- Windows: the notices say that Qt is inside, from which Debian source
  package, and where the Corresponding Source is, with FreeType's credit
  line when FreeType is inside;
- web: the page links "Licenze e sorgenti" to the notices' page, which is
  in the site and in the service worker's list;
- Debian: the package's copyright file names each component but Quorvel;
- hashes: B's metadata.component names each FILE (by its name) with its
  sha256, and B's serial number is the one made from its contents.
Prints each problem, then FAIL, or PASS with the number of components.
Exit status 0 when there is none, 1 otherwise.
"""
import argparse
import functools
import glob
import hashlib
import html.parser
import json
import os
import re
import subprocess
import sys
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "packaging", "notices")

# The evidence that each download can show.
KINDS = {"windows": ("nm", "exe", "setup", "header"), "web": ("trace", "face", "header")}

# Licences whose terms ask nothing of a binary's notices: their texts need
# not go with it. Any other licence's text must.
NO_TEXT_NEEDED = {"Zlib", "BSL-1.0", "LicenseRef-public-domain", "LicenseRef-musl-no-notice"}
# Exceptions that let a binary go without the licence's notices.
NO_NOTICE_EXCEPTIONS = {"LLVM-exception", "GCC-exception-3.1", "fmt-exception"}


def load(path):
    with open(path, encoding="utf-8") as stream:
        return json.load(stream) if path.endswith(".json") else stream.read()


def normalised(text):
    return " ".join(text.split())


class TextOf(html.parser.HTMLParser):
    """The text that a page shows, without its markup."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts, self.skip = [], 0

    def handle_starttag(self, tag, attrs):
        self.skip += tag in ("script", "style", "head")

    def handle_endtag(self, tag):
        self.skip -= tag in ("script", "style", "head") and self.skip > 0

    def handle_data(self, data):
        if not self.skip:
            self.parts.append(data)


def page_text(page):
    parser = TextOf()
    parser.feed(page)
    parser.close()
    return normalised(" ".join(parser.parts))


def evidence_rules(kind):
    """(component id, regular expression) for each component of the data
    that a download can show by this kind of evidence."""
    rules = []
    components = load(os.path.join(DATA, "components.json"))["components"]
    for component_id, described in sorted(components.items()):
        pattern = described.get("evidence", {}).get(kind)
        if pattern:
            rules.append((component_id, pattern))
    if kind == "nm":
        qt = load(os.path.join(DATA, "qt.json"))
        for group in ("attributions", "unscanned"):
            for qt_id, rule in sorted(qt[group].items()):
                if rule.get("nm"):
                    rules.append((f"qt-{qt_id}", rule["nm"]))
    return rules


def exempt_from_evidence():
    """Qt's entries that leave no symbol of their own (qt.json's nm is
    empty: header constants, tables the compiler folds away)."""
    qt = load(os.path.join(DATA, "qt.json"))
    return {f"qt-{qt_id}" for group in ("attributions", "unscanned")
            for qt_id, rule in qt[group].items() if rule.get("nm") == ""}


def titled(component):
    return component["name"] + (f" {component['version']}" if component["version"] else "")


def bom_problems(components, bom):
    names = [c["name"] for c in components]
    in_bom = [bom["metadata"]["component"]["name"]] + [c["name"] for c in bom.get("components", [])]
    if sorted(in_bom) != sorted(names):
        return [f"the bill of materials names {sorted(in_bom)}, the notices {sorted(names)}"]
    return []


def listing_problems(components, notices):
    """The plain-text notices' index and sections."""
    problems = []
    index = re.findall(r"^ *\d+\. .*  \[[^\]]*\]$", notices, re.M)
    expected = [f"{number:3d}. {titled(c)}  [{c['licence']}]" for number, c in enumerate(components, 1)]
    if index != expected:
        missing = [line for line in expected if line not in index]
        extra = [line for line in index if line not in expected]
        problems.append(f"the notices' list differs from the components: missing {missing}, extra {extra}")
    for number, component in enumerate(components, 1):
        if not re.search(rf"^{number}\. {re.escape(titled(component))}$", notices, re.M):
            problems.append(f"the notices have no section {number}. {titled(component)}")
    return problems


def page_listing_problems(components, text):
    """The notices' page, by its text: each component named, in the
    components' order, with its licence after its name."""
    problems, at = [], 0
    for component in components:
        title = normalised(titled(component))
        first = text.find(title, at)
        if first < 0:
            problems.append(f"the notices' page does not name {title} (in the components' order)")
            continue
        at = first + len(title)
        if component["licence"] not in text[at:]:
            problems.append(f"the notices' page does not give {title}'s licence {component['licence']}")
    return problems


def evidence_problems(kinds, components, inside):
    """INSIDE: each kind's list of what the download shows."""
    problems = []
    listed = {c["id"] for c in components}
    found = {}
    for kind in kinds:
        for component_id, pattern in evidence_rules(kind):
            regex = re.compile(pattern)
            hit = next((item for item in inside[kind] if regex.search(item)), None)
            if hit is not None:
                found.setdefault(component_id, (kind, hit))
                if component_id not in listed:
                    problems.append(f"{component_id} is inside ({kind}: {hit!r}) but has no notice")
            elif component_id in listed:
                problems.append(f"{component_id} has a notice, but no {kind} evidence shows it inside "
                                f"(/{pattern}/)")
    exempt = exempt_from_evidence()
    for component_id in sorted(listed - set(found) - exempt):
        if not any(component_id == rule_id for kind in kinds for rule_id, _ in evidence_rules(kind)):
            problems.append(f"{component_id} has a notice, but the data gives no evidence of it for "
                            "this download")
    return problems, found


# ------------------------------------------------------ what is inside

def nm_symbols(exe):
    nm = subprocess.run(["x86_64-w64-mingw32-nm", "--defined-only", "--format=posix", exe],
                        capture_output=True, text=True, check=True)
    return [line.split()[0] for line in nm.stdout.splitlines() if line.strip()]


@functools.lru_cache(maxsize=None)
def byte_strings(path):
    """The runs of at least six printable characters in a file's bytes, as
    ASCII, UTF-16LE and UTF-16BE."""
    with open(path, "rb") as stream:
        data = stream.read()
    found = [m.group().decode("ascii") for m in re.finditer(rb"[\x20-\x7e]{6,}", data)]
    found += [m.group().decode("utf-16-le") for m in re.finditer(rb"(?:[\x20-\x7e]\x00){6,}", data)]
    found += [m.group().decode("utf-16-be") for m in re.finditer(rb"(?:\x00[\x20-\x7e]){6,}", data)]
    return tuple(found)


def faces(site):
    """Each face of the site as "FILE: family 'F', version 'V', copyright
    'C'", from its name table (read with Debian's python3-fonttools)."""
    from fontTools.ttLib import TTFont
    out = []
    for path in sorted(glob.glob(os.path.join(site, "*.woff2")) + glob.glob(os.path.join(site, "*.ttf"))
                       + glob.glob(os.path.join(site, "*.otf")) + glob.glob(os.path.join(site, "*.woff"))):
        names = TTFont(path)["name"]

        def name(number):
            record = names.getName(number, 3, 1, 0x409) or names.getName(number, 1, 0, 0)
            return normalised(record.toUnicode()) if record else ""
        out.append(f"{os.path.basename(path)}: family '{name(1)}', version '{name(5)}', "
                   f"copyright '{name(0)}'")
    return out


def trace_objects(trace):
    """What a wasm-ld --trace says the link took: OBJECT and ARCHIVE(MEMBER)."""
    return [line.strip() for line in trace.splitlines() if line.strip()]


def map_objects(link_map):
    """What a GNU ld map says the link took, in the same form."""
    taken = []
    for line in link_map.splitlines():
        match = re.match(r"^(\S+\.a\([^()]+\))$", line) or re.match(r"^LOAD (\S+\.(?:obj|o))$", line)
        if match and match.group(1) not in taken:
            taken.append(match.group(1))
    return taken


def ninja(args, *command):
    return ninja_run(args.ninja, args.build_dir, command)


@functools.lru_cache(maxsize=None)
def ninja_run(program, build_dir, command):
    run = subprocess.run([program, "-C", build_dir, "-t", *command],
                         capture_output=True, text=True, check=False)
    if run.returncode != 0:
        raise RuntimeError(f"ninja -t {' '.join(command[:2])}...: {run.stderr.strip()}")
    return run.stdout


def built_objects(args, taken):
    """The objects of the build tree among those the link took, an archive's
    member by the build's own rule for the archive."""
    build = os.path.realpath(args.build_dir)
    objects, archives = [], {}
    for item in taken:
        match = re.match(r"^(.+\.a)\(([^()]+)\)$", item)
        path = match.group(1) if match else item
        full = os.path.realpath(os.path.join(build, path))
        if not full.startswith(build + os.sep):
            continue
        relative = os.path.relpath(full, build)
        if not match:
            objects.append(relative)
            continue
        if relative not in archives:
            query = ninja(args, "query", relative)
            section = re.search(r"^  input: .*\n((?:    .*\n)*)", query, re.M)
            archives[relative] = section.group(1).split() if section else []
        objects += [o for o in archives[relative] if os.path.basename(o) == match.group(2)]
    return sorted(set(objects))


def deps_headers(deps, build_dir):
    """The headers named in `ninja -t deps` output, each as Debian's
    /usr/include/... when it is one, or a copy of one, byte for byte."""
    headers = set()
    for line in deps.splitlines():
        if not line.startswith("    "):
            continue
        path = line.strip()
        if not os.path.isabs(path) and build_dir:
            path = os.path.join(build_dir, path)
        path = os.path.normpath(path)
        if path.startswith("/usr/include/"):
            headers.add(path)
            continue
        parts = path.split(os.sep)
        for cut in (i for i, part in enumerate(parts) if part == "include"):
            debian = os.path.join("/usr/include", *parts[cut + 1:])
            if os.path.isfile(debian) and os.path.isfile(path) and same_bytes(path, debian):
                headers.add(debian)
                break
    return sorted(headers)


def same_bytes(one, other):
    with open(one, "rb") as a, open(other, "rb") as b:
        return a.read() == b.read()


def header_evidence(args, taken):
    if args.deps:
        return deps_headers(load(args.deps), args.build_dir)
    objects = built_objects(args, taken)
    if not objects:
        raise RuntimeError("the link took no object of the build tree: no dependency data to read")
    return deps_headers(ninja(args, "deps", *objects), args.build_dir)


# ------------------------------------------------------ the licence texts

def copyright_paragraphs(described):
    """The Files paragraphs of a component's Debian copyright file that
    components.json names, with the file's stand-alone licences."""
    from debian.copyright import Copyright  # Debian's python3-debian
    path = f"/usr/share/doc/{described.get('copyright_of', described['package'])}/copyright"
    with open(path, encoding="utf-8") as stream:
        parsed = Copyright(stream, strict=False)
    standalone = {p.license.synopsis.strip(): p.license.text for p in parsed.all_license_paragraphs()}
    exact = set(described.get("files", []))
    under = tuple(described.get("files_under", []))
    skip = tuple(described.get("skip_under", []))
    chosen = []
    for paragraph in parsed.all_files_paragraphs():
        patterns = [p for p in paragraph.files if p in exact or (under and p.startswith(under))]
        if [p for p in patterns if not (skip and p.startswith(skip))]:
            chosen.append(paragraph)
    return path, chosen, standalone


def text_needed(expression):
    """Whether a licence (SPDX) asks for its text to go with a binary."""
    if any(f"WITH {exception}" in expression for exception in NO_NOTICE_EXCEPTIONS):
        return False
    terms = re.split(r"\s+(?:AND|OR)\s+", expression.replace("(", " ").replace(")", " ").strip())
    return any(term not in NO_TEXT_NEEDED for term in terms)


def required_texts(component, data, qt_data):
    """(what, text) for each text that must be in the notices."""
    described = data["components"].get(component["id"])
    if described and described["from"] == "debian" and "sections" not in described:
        path, paragraphs, standalone = copyright_paragraphs(described)
        texts = []
        for paragraph in paragraphs:
            synopsis = paragraph.license.synopsis.strip()
            if not text_needed(data["licences"].get(synopsis, synopsis)):
                continue
            texts.append((f"{path}: copyright of {' '.join(paragraph.files)[:60]}", paragraph.copyright))
            if paragraph.license.text.strip():
                texts.append((f"{path}: licence {synopsis}", paragraph.license.text))
            for name in re.split(r"\s+(?:or|and)\s+", synopsis, flags=re.I):
                text = standalone.get(name) or standalone.get(re.sub(r"\s+with\s+.*$", "", name))
                if text and not paragraph.license.text.strip():
                    texts.append((f"{path}: licence {name}", text))
        return texts
    if described and described["from"] == "qt":
        return [(f"Qt's {name}", load(os.path.join(qt_data, name))) for name in described["licence_files"]]
    if component["id"].startswith("qt-") and qt_data:
        qt_id = component["id"][3:]
        entry = next((e for e in load(os.path.join(qt_data, "attributions.json")) if e["Id"] == qt_id), None)
        if entry is not None:
            if entry["LicenseId"] in NO_TEXT_NEEDED:
                return []
            return [(f"Qt's {qt_id} copyright", entry["Copyright"])] + \
                [(f"Qt's {t['file']}", t["text"]) for t in entry["LicenseTexts"]]
        rule = load(os.path.join(DATA, "qt.json"))["unscanned"].get(qt_id)
        if rule:
            return [(f"Qt's {name}", load(os.path.join(qt_data, name))) for name in rule["licence_files"]]
    return []


def sections(components, text):
    """Each component's section of the notices' text (whitespace
    normalised): the list names every component in order, then the
    sections follow in the same order, each from its title to the next (a
    page with no list: from the title's one place)."""
    at, listed = 0, []
    for component in components:
        found = text.find(normalised(titled(component)), at)
        listed.append(found)
        at = found + len(normalised(titled(component))) if found >= 0 else at
    starts = []
    for component, first in zip(components, listed):
        found = text.find(normalised(titled(component)), at)
        starts.append(found if found >= 0 else first)
        at = found + 1 if found >= 0 else at
    ends = [next((s for s in starts[k + 1:] if s >= 0), len(text)) for k in range(len(starts))]
    return {c["id"]: text[s:e] if s >= 0 else "" for c, s, e in zip(components, starts, ends)}


def licence_text_problems(components, notices_text, qt_data):
    """Each component's licence texts and copyright lines in its own
    section, so that another component's copy of the same licence does not
    stand for its own."""
    data = load(os.path.join(DATA, "components.json"))
    section_of = sections(components, normalised(notices_text))
    problems = []
    for component in components:
        have = section_of[component["id"]]
        for what, text in required_texts(component, data, qt_data):
            if normalised(text) and normalised(text) not in have:
                problems.append(f"the licence text or copyright that {component['id']}'s licence asks "
                                f"for is not in its section of the notices: {what} "
                                f"({normalised(text)[:60]!r}...)")
    return problems


# ------------------------------------------------------ the downloads

def windows_problems(notices, components):
    problems = []
    if not re.search(r"^Qt \S+ is inside: built from Debian's qt6-base \S+, used under GPL-3\.0\.$",
                     notices, re.M):
        problems.append("the notices do not say that Qt is inside, built from Debian's qt6-base")
    if not re.search(r"^Corresponding Source$", notices, re.M) or \
            not re.search(r"qt6-base_\S+\.dsc  sha256 [0-9a-f]{64}", notices):
        problems.append("the notices give no directions to the Corresponding Source with the .dsc's digest")
    if any(c["id"] == "qt-freetype" for c in components) and \
            "The FreeType Project (www.freetype.org)" not in notices:
        problems.append("FreeType is inside, but its credit line is not in the notices")
    return problems


def web_problems(site, notices_name):
    problems = []
    index = load(os.path.join(site, "index.html"))
    if not re.search(rf'<a href="{re.escape(notices_name)}">Licenze e sorgenti</a>', index):
        problems.append(f'the page does not link "Licenze e sorgenti" to {notices_name}')
    if not os.path.exists(os.path.join(site, notices_name)):
        problems.append(f"the site has no {notices_name}")
    if f'"{notices_name}"' not in load(os.path.join(site, "sw.js")):
        problems.append(f"{notices_name} is not in the service worker's list")
    return problems


def serial_of(bom):
    """The serial number that make_notices.py makes from a bill's contents."""
    body = {k: v for k, v in bom.items() if k != "serialNumber"}
    digest = hashlib.sha256(json.dumps(body, sort_keys=True).encode()).hexdigest()
    return f"urn:uuid:{uuid.uuid5(uuid.NAMESPACE_URL, digest)}"


def hash_problems(bom, files):
    problems = []
    named = {}
    for item in bom["metadata"]["component"].get("components", []):
        digests = [h["content"] for h in item.get("hashes", []) if h.get("alg") == "SHA-256"]
        if item.get("type") == "file" and len(digests) == 1:
            named[item["name"]] = digests[0]
    for path in files:
        name = os.path.basename(path)
        with open(path, "rb") as stream:
            digest = hashlib.sha256(stream.read()).hexdigest()
        if name not in named:
            problems.append(f"the bill of materials gives no sha256 of {name}")
        elif named[name] != digest:
            problems.append(f"{name}'s sha256 is {digest}, the bill of materials says {named[name]}")
    if bom.get("serialNumber") != serial_of(bom):
        problems.append(f"the serial number {bom.get('serialNumber')} is not the one of the contents")
    return problems


def problems_of(args):
    bom = load(args.bom)
    if args.download == "hashes":
        return hash_problems(bom, args.files)
    components = load(args.components)
    if args.download == "debian":
        copyright_text = load(args.copyright)
        problems = [f"{args.copyright} does not name {c['name']}"
                    for c in components if c["id"] != "quorvel" and c["name"] not in copyright_text]
        return problems + bom_problems(components, bom)
    notices = load(args.notices)
    problems = bom_problems(components, bom)
    inside = {}
    if args.download == "windows":
        problems += listing_problems(components, notices)
        inside["nm"] = load(args.symbols).split() if args.symbols else nm_symbols(args.exe)
        inside["exe"] = byte_strings(args.exe)
        inside["setup"] = byte_strings(args.setup)
        taken = map_objects(load(args.link_map))
        text = notices
        qt_data = os.path.join(args.qt_prefix, "quorvel-notices")
    else:
        text = page_text(notices)
        problems += page_listing_problems(components, text)
        taken = trace_objects(load(args.trace))
        inside["trace"] = taken
        inside["face"] = faces(args.site)
        qt_data = None
    inside["header"] = header_evidence(args, taken)
    found_problems, _ = evidence_problems(KINDS[args.download], components, inside)
    problems += found_problems + licence_text_problems(components, text, qt_data)
    if args.download == "windows":
        problems += windows_problems(notices, components)
    else:
        problems += web_problems(args.site, os.path.basename(args.notices))
    return problems


def parser():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("download", choices=["windows", "web", "debian", "hashes"])
    p.add_argument("files", nargs="*")
    p.add_argument("--components")
    p.add_argument("--notices")
    p.add_argument("--bom", required=True)
    p.add_argument("--exe")
    p.add_argument("--symbols")
    p.add_argument("--setup")
    p.add_argument("--link-map")
    p.add_argument("--qt-prefix")
    p.add_argument("--trace")
    p.add_argument("--site")
    p.add_argument("--build-dir")
    p.add_argument("--ninja", default="ninja")
    p.add_argument("--deps")
    p.add_argument("--copyright")
    return p


def main(argv):
    args = parser().parse_intermixed_args(argv[1:])
    problems = problems_of(args)
    for problem in problems:
        print(f"problem: {problem}")
    if problems:
        print(f"FAIL: {len(problems)} problems with the {args.download} download's notices")
        return 1
    if args.download == "hashes":
        print(f"PASS: the bill of materials gives the sha256 of its {len(args.files)} files")
    else:
        print(f"PASS: the {args.download} download's notices cover its {len(load(args.components))} "
              "components")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
