#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Every component that a download holds has its notice, and nothing else.

  check_notices.py windows --components C --notices N --bom B (--exe EXE | --symbols FILE)
  check_notices.py web     --components C --notices N --bom B --trace TRACE --site DIR
  check_notices.py debian  --components C --bom B --copyright FILE

C is the list of components that make_notices.py wrote with the notices N
and the bill of materials B. The checks:
- N lists exactly C's components, in order, each with a section of its own,
  and B names the same components;
- what is inside the binary shows every component that has evidence in
  packaging/notices/ (components.json, and qt.json for Qt's parts), and
  each such component found inside is in C, and each one in C is found: for
  Windows in the defined symbols of the unstripped program (read with
  x86_64-w64-mingw32-nm from EXE, or a list of names one a line from
  FILE), for the web in the files that the WebAssembly link took (its
  wasm-ld --trace);
- Windows: the notices say that Qt is inside, from which Debian source
  package, and where the Corresponding Source is, with FreeType's credit
  line when FreeType is inside;
- web: the page links "Licenze e sorgenti" to the notices' page, which is
  in the site and in the service worker's list;
- Debian: the package's copyright file names each component but Quorvel.
Prints each problem, then FAIL, or PASS with the number of components.
Exit status 0 when there is none, 1 otherwise.
"""
import argparse
import html.parser
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "packaging", "notices")


def load(path):
    with open(path, encoding="utf-8") as stream:
        return json.load(stream) if path.endswith(".json") else stream.read()


def evidence_rules(kind):
    """(component id, regular expression) for each component of the data
    that a binary of this kind can show."""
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


def listing_problems(components, notices, bom):
    problems = []

    def titled(component):
        return component["name"] + (f" {component['version']}" if component["version"] else "")

    # "  N. NAME VERSION  [LICENCE]", as the text has it; the page's item
    # has one space before the licence.
    index = [f"{int(n)}. {title} [{licence}]" for n, title, licence in
             re.findall(r"^ *(\d+)\. (.*?) +\[([^\]]*)\]$", notices, re.M)]
    expected = [f"{number}. {titled(c)} [{c['licence']}]" for number, c in enumerate(components, 1)]
    if index != expected:
        missing = [line for line in expected if line not in index]
        extra = [line for line in index if line not in expected]
        problems.append(f"the notices' list differs from the components: missing {missing}, extra {extra}")
    for number, component in enumerate(components, 1):
        if not re.search(rf"^{number}\. {re.escape(titled(component))}$", notices, re.M):
            problems.append(f"the notices have no section {number}. {titled(component)}")
    names = [c["name"] for c in components]
    in_bom = [bom["metadata"]["component"]["name"]] + [c["name"] for c in bom.get("components", [])]
    if sorted(in_bom) != sorted(names):
        problems.append(f"the bill of materials names {sorted(in_bom)}, the notices {sorted(names)}")
    return problems


def evidence_problems(kind, components, inside, what):
    problems = []
    listed = {c["id"] for c in components}
    found = {}
    for component_id, pattern in evidence_rules(kind):
        regex = re.compile(pattern)
        hit = next((item for item in inside if regex.search(item)), None)
        if hit is not None:
            found[component_id] = hit
            if component_id not in listed:
                problems.append(f"{component_id} is inside ({what} {hit!r}) but has no notice")
        elif component_id in listed:
            problems.append(f"{component_id} has a notice, but no {what} shows it inside (/{pattern}/)")
    return problems, found


def nm_symbols(exe):
    nm = subprocess.run(["x86_64-w64-mingw32-nm", "--defined-only", "--format=posix", exe],
                        capture_output=True, text=True, check=True)
    return [line.split()[0] for line in nm.stdout.splitlines() if line.strip()]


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


class PageText(html.parser.HTMLParser):
    """A page's text as it reads: each block (heading, paragraph, item,
    term) on lines of its own, an item of a numbered list after its number
    ("  3. "), a <pre> as it is, other runs of blanks as one space."""

    BLOCKS = {"address", "article", "dd", "div", "dl", "dt", "footer", "h1", "h2", "h3", "h4",
              "h5", "h6", "header", "li", "main", "nav", "ol", "p", "pre", "section", "ul"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts, self.lists, self.pre, self.hidden = [], [], 0, 0

    def handle_starttag(self, tag, attrs):
        if tag in ("head", "script", "style"):
            self.hidden += 1
        if tag in self.BLOCKS:
            self.parts.append("\n")
        if tag in ("ol", "ul"):
            self.lists.append(0 if tag == "ol" else None)
        if tag == "li" and self.lists and self.lists[-1] is not None:
            self.lists[-1] += 1
            self.parts.append(f"{self.lists[-1]:3d}. ")
        if tag == "pre":
            self.pre += 1

    def handle_endtag(self, tag):
        if tag in ("head", "script", "style"):
            self.hidden -= 1
        if tag in ("ol", "ul") and self.lists:
            self.lists.pop()
        if tag == "pre":
            self.pre -= 1
        if tag in self.BLOCKS:
            self.parts.append("\n")

    def handle_data(self, data):
        if not self.hidden:
            self.parts.append(data if self.pre else re.sub(r"\s+", " ", data))


def page_text(page):
    """The text of an HTML page, as PageText reads it."""
    reader = PageText()
    reader.feed(page)
    reader.close()
    return "\n".join(line if line.strip() else "" for line in "".join(reader.parts).split("\n"))


def problems_of(args):
    components = load(args.components)
    bom = load(args.bom)
    if args.download == "debian":
        copyright_text = load(args.copyright)
        problems = [f"{args.copyright} does not name {c['name']}"
                    for c in components if c["id"] != "quorvel" and c["name"] not in copyright_text]
        in_bom = [bom["metadata"]["component"]["name"]] + [c["name"] for c in bom.get("components", [])]
        if sorted(in_bom) != sorted(c["name"] for c in components):
            problems.append(f"the bill of materials names {sorted(in_bom)}")
        return problems
    notices = load(args.notices)
    if args.download == "web":
        notices = page_text(notices)
    problems = listing_problems(components, notices, bom)
    if args.download == "windows":
        symbols = load(args.symbols).split() if args.symbols else nm_symbols(args.exe)
        found_problems, _ = evidence_problems("nm", components, symbols, "symbol")
        problems += found_problems + windows_problems(notices, components)
    else:
        trace = load(args.trace).splitlines()
        found_problems, _ = evidence_problems("trace", components, trace, "linked file")
        problems += found_problems + web_problems(args.site, os.path.basename(args.notices))
    return problems


def parser():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("download", choices=["windows", "web", "debian"])
    p.add_argument("--components", required=True)
    p.add_argument("--notices")
    p.add_argument("--bom", required=True)
    p.add_argument("--exe")
    p.add_argument("--symbols")
    p.add_argument("--trace")
    p.add_argument("--site")
    p.add_argument("--copyright")
    return p


def main(argv):
    args = parser().parse_args(argv[1:])
    problems = problems_of(args)
    for problem in problems:
        print(f"problem: {problem}")
    if problems:
        print(f"FAIL: {len(problems)} problems with the {args.download} download's notices")
        return 1
    print(f"PASS: the {args.download} download's notices cover its {len(load(args.components))} components")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
