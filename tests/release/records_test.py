#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The build records (release/records.py) of a scratch build tree whose
CMakeCache.txt names one program of Debian's, dpkg-parsechangelog, and one
file of the tree's own, and whose build.ninja runs a Python script of the
tree's that imports yaml:
  - the record names the package that owns the program (dpkg-dev) and what
    it depends on as dpkg knows it (libdpkg-perl), at the installed
    versions, and nothing for the tree's own file;
  - it names the package of the module that the script imports
    (python3-yaml), which no path of the tree names;
  - a package that the tree does not name, and that nothing named depends
    on, is not in it;
  - written twice, the same bytes, with no date.
Usage: records_test.py TOP   (the checkout)
Exit status 0 when every case holds, 1 when one fails, 77 (skipped) when
dpkg-dev is not installed.
"""

import os
import subprocess
import sys
import tempfile


def version_of(package):
    got = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True)
    return got.stdout if got.returncode == 0 else None


def main(top):
    sys.path.insert(0, os.path.join(top, "release"))
    import records
    if not version_of("dpkg-dev") or not os.path.isfile("/usr/bin/dpkg-parsechangelog"):
        print("SKIP: dpkg-dev is not installed")
        return 77
    failures = []

    def expect(condition, what, detail=""):
        print(("PASS: " if condition else "FAIL: ") + what + ("" if condition else f" ({detail})"))
        if not condition:
            failures.append(what)

    with tempfile.TemporaryDirectory() as tree:
        own = os.path.join(tree, "own.txt")
        with open(own, "w", encoding="utf-8") as stream:
            stream.write("the tree's own file\n")
        with open(os.path.join(tree, "CMakeCache.txt"), "w", encoding="utf-8") as stream:
            stream.write(f"QUORVEL_DPKG_PARSECHANGELOG:FILEPATH=/usr/bin/dpkg-parsechangelog\nOWN:FILEPATH={own}\n")
        script = os.path.join(tree, "tool.py")
        with open(script, "w", encoding="utf-8") as stream:
            stream.write("import yaml\n")
        with open(os.path.join(tree, "build.ninja"), "w", encoding="utf-8") as stream:
            stream.write(f"rule tool\n  command = cd {tree} && /usr/bin/python3 {script}\n")
        first, second = os.path.join(tree, "first.buildinfo"), os.path.join(tree, "second.buildinfo")
        records.write(first, "quorvel-9.9-test", "9.9", tree)
        records.write(second, "quorvel-9.9-test", "9.9", tree)
        with open(first, encoding="utf-8") as stream:
            text = stream.read()
        with open(second, encoding="utf-8") as stream:
            expect(stream.read() == text, "written twice, the same bytes")
        lines = text.splitlines()
        expect(lines[:4] == ["Format: 1.0", "Source: quorvel", "Binary: quorvel-9.9-test", "Version: 9.9"],
               "dpkg's .buildinfo fields first", lines[:5])
        expect(not any(line.lower().startswith(("build-date", "date")) for line in lines), "no date in it")
        listed = {line.strip().rstrip(",").split(" (= ")[0]: line.strip().rstrip(",").split(" (= ")[1].rstrip(")")
                  for line in lines[lines.index("Installed-Build-Depends:") + 1:]}
        wanted = [("dpkg-dev", "owns dpkg-parsechangelog"), ("libdpkg-perl", "dpkg-dev depends on")]
        if version_of("python3-yaml"):
            wanted.append(("python3-yaml", "holds the module that the build's script imports"))
        for package, why in wanted:
            expect(listed.get(package) == version_of(package), f"{package}, which {why}, at its installed version",
                   f"listed {listed.get(package)!r}, installed {version_of(package)!r}")
        # A package nothing named depends on: the test's own tool chain stays out.
        outsider = next((p for p in ("cmake", "g++", "reuse", "lintian") if version_of(p)), None)
        if outsider:
            expect(outsider not in listed, f"{outsider}, which the tree does not name, is not in it")
        expect(lines[-1].endswith(")") and all(line.endswith(",") for line in lines[lines.index(
            "Installed-Build-Depends:") + 1:-1]), "one package a line, a comma after each but the last")
    if failures:
        print(f"FAIL: {len(failures)} case(s): {'; '.join(failures)}")
        return 1
    print("PASS: the build record names the packages behind the tree's files and what they depend on, and no other")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
