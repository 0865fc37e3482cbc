#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The notices' check fails on each fault planted in a scratch copy of a
download's real notices, and passes on the copy left as it is.

  planted_faults.py windows ARGS...   (the arguments of check_notices.py windows)
  planted_faults.py web ARGS...       (the arguments of check_notices.py web)

Windows faults: FreeType's section dropped from the notices alone; FreeType
dropped from the notices, the list of components and the bill of materials
alike, as a generator that forgot it would write them (only the program's
symbols can tell); libjpeg's symbols added to the program's symbols, as if
one more bundled library were linked with no notice; NSIS dropped from the
notices, the list and the bill of materials alike (only the setup's bytes
can tell); the MIT licence's text dropped from NSIS's section alone, which
other sections have too.
Web faults: the page with no link to its licences; the notices' page left
out of the service worker's list; the notices' page with musl's section
dropped; {fmt} dropped from the page, the list and the bill of materials
alike (only the core's dependency data can tell); every copyright and
licence text dropped from the page, leaving the list of names; {fmt}'s
headers missing from the core's dependency data, as if its evidence were
lost. The web faults' pages are made by make_notices.py itself from a list
with the fault, so that they do not depend on the page's markup; made from
the untouched list, the page must be the site's, byte for byte.
Each fault must be caught by the problem that names it, not by another.
Prints each fault with the problem the check found; exit status 0 when the
check passes on the real copy and fails on every fault, 1 otherwise.
"""
import argparse
import copy
import json
import os
import re
import shutil
import sys
import tempfile
from datetime import datetime, timezone

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_notices  # noqa: E402
sys.path.insert(0, os.path.join(check_notices.DATA))
import make_notices  # noqa: E402


def drop_section(notices, title_start, components):
    """The notices without one component's index line and section."""
    number = next(i for i, c in enumerate(components, 1) if c["name"].startswith(title_start))
    lines = notices.split("\n")
    out, skipping = [], False
    for line in lines:
        if re.match(rf"^ *{number}\. ", line) and "  [" in line:
            continue
        if re.match(rf"^{number}\. {re.escape(title_start)}", line):
            skipping = True
            out.pop()  # the rule above the section
            continue
        if skipping and line.startswith("-" * 72):
            skipping = False
        if not skipping:
            out.append(line)
    return "\n".join(out)


def write(folder, name, data):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as stream:
        stream.write(json.dumps(data) if not isinstance(data, str) else data)
    return path


def windows_faults(args, work):
    components = check_notices.load(args.components)
    notices = check_notices.load(args.notices)
    bom = check_notices.load(args.bom)
    symbols = check_notices.load(args.symbols).split() if args.symbols else check_notices.nm_symbols(args.exe)
    base = dict(vars(args), symbols=write(work, "symbols", "\n".join(symbols)))
    faults = []

    faults.append(("FreeType's section dropped from the notices", "Freetype 2 2",
                   dict(base, notices=write(work, "n1", drop_section(notices, "Freetype 2", components)))))

    def forgotten(component_id, title, number):
        """The inputs with one component forgotten in the notices, the
        components and the bill of materials."""
        gone = [c for c in components if c["id"] != component_id]
        bom_gone = copy.deepcopy(bom)
        bom_gone["components"] = [c for c in bom_gone["components"] if c["bom-ref"] != component_id]
        return dict(base, components=write(work, f"c{number}.json", gone),
                    bom=write(work, f"b{number}.json", bom_gone),
                    notices=write(work, f"n{number}", drop_section(notices, title, components)))

    faults.append(("FreeType forgotten in the notices, the components and the bill of materials",
                   "qt-freetype is inside", forgotten("qt-freetype", "Freetype 2", 2)))

    faults.append(("libjpeg linked too, with no notice", "qt-libjpeg is inside",
                   dict(base, symbols=write(work, "s3", "\n".join(
                       symbols + ["jpeg_CreateDecompress", "jpeg_read_header"])))))

    faults.append(("NSIS forgotten in the notices, the components and the bill of materials",
                   "nsis is inside", forgotten("nsis", "NSIS", 4)))

    # The same licence's text in other sections does not stand for NSIS's.
    number = next(i for i, c in enumerate(components, 1) if c["id"] == "nsis")
    start = re.search(rf"^{number}\. NSIS", notices, re.M).start()
    section = notices[start:]
    faults.append(("the MIT licence's text dropped from NSIS's section alone", "nsis's licence asks",
                   dict(base, notices=write(work, "n5", notices[:start] + section.replace(
                       "Permission is hereby granted", "")))))
    return base, faults


def regenerated(args, edit):
    """The web notices' page, bill of materials and list of components as
    make_notices.py writes them from the list of components that EDIT
    makes of the real one."""
    bom = check_notices.load(args.bom)
    epoch = int(datetime.strptime(bom["metadata"]["timestamp"], "%Y-%m-%dT%H:%M:%SZ")
                .replace(tzinfo=timezone.utc).timestamp())
    version = bom["metadata"]["component"]["version"]
    options = argparse.Namespace(version=version, epoch=epoch,
                                 source_archive=os.path.join(args.site, f"quorvel-{version}.tar.xz"))
    components, qt = make_notices.components_of("web", options)
    components = edit(components)
    source = make_notices.source_directions("web", options, components, qt)
    page = make_notices.notices_html("web", options, components, qt, source)
    listed = [{k: c.get(k, "") for k in ("id", "name", "version", "licence", "evidence")} for c in components]
    return page, make_notices.bom("web", options, components), json.dumps(listed, indent=1) + "\n"


def web_faults(args, work):
    site = os.path.join(work, "site")
    shutil.copytree(args.site, site)
    base = dict(vars(args), site=site)
    faults = []

    def site_with(name, edit):
        folder = os.path.join(work, f"site-{len(faults)}")
        shutil.copytree(args.site, folder)
        path = os.path.join(folder, name)
        with open(path, encoding="utf-8") as stream:
            text = stream.read()
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(edit(text))
        return folder

    faults.append(("the page with no link to its licences", "does not link",
                   dict(base, site=site_with("index.html", lambda t: re.sub(
                       r' ?<a href="licenze\.html">Licenze e sorgenti</a>\.?', "", t)))))
    faults.append(("the notices' page not in the service worker's list", "service worker",
                   dict(base, site=site_with("sw.js", lambda t: re.sub(
                       r'\n *"licenze\.html": "[0-9a-f]*",', "", t)))))
    # The site's page names the style, face and icons by their digests'
    # names: the same page is the same text.
    page, _, _ = regenerated(args, lambda components: components)
    if check_notices.page_text(page) != check_notices.page_text(check_notices.load(args.notices)):
        raise RuntimeError("make_notices.py makes another page than the site's from the same list")

    def page_file(name, text):
        folder = os.path.join(work, name)
        os.makedirs(folder)
        return write(folder, os.path.basename(args.notices), text)

    page, _, _ = regenerated(args, lambda components: [c for c in components if c["id"] != "musl"])
    faults.append(("musl's section dropped from the notices' page", "musl libc",
                   dict(base, notices=page_file("n3", page))))

    page, bom, listed = regenerated(args, lambda components: [c for c in components if c["id"] != "fmt"])
    faults.append(("{fmt} forgotten in the page, the components and the bill of materials", "fmt is inside",
                   dict(base, notices=page_file("n4", page), bom=write(work, "b4.json", bom),
                        components=write(work, "c4.json", listed))))

    page, _, _ = regenerated(args, lambda components: [dict(c, text="") for c in components])
    faults.append(("every copyright and licence text dropped from the page", "licence text",
                   dict(base, notices=page_file("n5", page))))

    taken = check_notices.trace_objects(check_notices.load(args.trace))
    deps = check_notices.ninja(args, "deps", *check_notices.built_objects(args, taken))
    faults.append(("{fmt}'s headers missing from the core's dependency data",
                   "fmt has a notice, but no header evidence",
                   dict(base, deps=write(work, "deps", "\n".join(
                       line for line in deps.splitlines() if "/fmt/" not in line)))))
    return base, faults


def main(argv):
    kind = argv[1]
    args = check_notices.parser().parse_intermixed_args(argv[1:])
    with tempfile.TemporaryDirectory() as work:
        base, faults = (windows_faults if kind == "windows" else web_faults)(args, work)
        failed = False
        clean = check_notices.problems_of(argparse_namespace(base))
        if clean:
            print(f"FAIL: the check finds problems in the untouched copy: {clean}")
            failed = True
        for name, expected, fault in faults:
            problems = check_notices.problems_of(argparse_namespace(fault))
            hit = next((p for p in problems if expected in p), None)
            if hit:
                print(f"caught: {name}: {hit[:200]}")
            else:
                print(f"FAIL: not caught: {name} (no problem says {expected!r}; found {problems})")
                failed = True
    print("FAIL" if failed else f"PASS: each of the {len(faults)} planted faults is caught")
    return 1 if failed else 0


def argparse_namespace(values):
    return argparse.Namespace(**values)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
