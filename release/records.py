# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The build records of the Windows and the web downloads: which of Debian's
packages, at which versions, went into a build, in the shape of the
.buildinfo that dpkg writes for the Debian package.

What went into a build is read from its build tree, not guessed from a list:
the files that the tree names outside itself -- the programs and files that
CMake found (CMakeCache.txt, CMakeFiles/<version>/CMake*Compiler.cmake),
every path of build.ninja (the commands' programs, the CMake files that
configured it) and every header that the compilers read (ninja's deps log,
`ninja -t deps`), and the modules that the build's Python scripts import --
are given to `dpkg -S`, which names the packages that
own them; to those the record adds what they depend on as dpkg knows it
(Depends and Pre-Depends of the installed packages, an alternative taken
where it is installed, a virtual package through what provides it), as
dpkg-genbuildinfo makes Installed-Build-Depends of Build-Depends. Files that
no package owns (Qt for Windows in its cache, the tree's own) add nothing;
Qt for Windows is named by its cache key instead, the folder that
tools/cross-qt.sh prints, built from the qt6-base source at qt6-base-dev's
version, which the record holds.

write(path, binary, version, build_tree, qt_cache_key=None) writes the
record; it holds no date, so that the same packages give the same bytes.
Raises RecordError when dpkg cannot be asked.
"""

import ast
import os
import re
import subprocess

# Paths that a build tree's files name: absolute, under the system's folders.
SYSTEM_PATH = re.compile(r"(?<![\w.@-])/(?:usr|bin|sbin|lib|lib64|etc)/[^\s;:\"'$|()<>,]+")


class RecordError(Exception):
    pass


def _run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, errors="surrogateescape",
                          stdin=subprocess.DEVNULL, timeout=600, **kwargs)


def files_used(build_tree):
    """The existing system files that the build tree names, sorted."""
    texts = []
    for name in ["CMakeCache.txt", "build.ninja"]:
        path = os.path.join(build_tree, name)
        if os.path.isfile(path):
            with open(path, encoding="utf-8", errors="surrogateescape") as stream:
                texts.append(stream.read())
    files_dir = os.path.join(build_tree, "CMakeFiles")
    for entry in sorted(os.listdir(files_dir)) if os.path.isdir(files_dir) else []:
        folder = os.path.join(files_dir, entry)
        if re.fullmatch(r"[0-9][0-9.]*", entry) and os.path.isdir(folder):
            for name in sorted(os.listdir(folder)):
                if name.endswith(".cmake"):
                    with open(os.path.join(folder, name), encoding="utf-8", errors="surrogateescape") as stream:
                        texts.append(stream.read())
    deps = _run("ninja", "-C", build_tree, "-t", "deps")
    if deps.returncode == 0:
        texts.append(deps.stdout)
    found = set()
    for text in texts:
        for path in SYSTEM_PATH.findall(text):
            if os.path.isfile(path):
                found.add(os.path.normpath(path))
                found.add(os.path.realpath(path))
    scripts = sorted({p for text in texts for p in re.findall(r"(?<![\w.-])/[^\s;:\"'$|()<>,]+\.py\b", text)
                      if os.path.isfile(p)})
    found.update(modules_imported(scripts))
    return sorted(found)


def modules_imported(scripts):
    """The files of the modules that the build's Python scripts import (a
    script's own imports, as Debian's /usr/bin/python3 finds them): fontTools
    for the web page's face, which no path of the tree names."""
    names = set()
    for script in scripts:
        with open(script, encoding="utf-8", errors="surrogateescape") as stream:
            try:
                tree = ast.parse(stream.read())
            except SyntaxError:
                continue
        for node in ast.walk(tree):
            if isinstance(node, ast.Import):
                names.update(alias.name.split(".")[0] for alias in node.names)
            elif isinstance(node, ast.ImportFrom) and node.module and not node.level:
                names.add(node.module.split(".")[0])
    if not names:
        return []
    finder = ("import importlib.util, sys\n"
              "for name in sys.argv[1:]:\n"
              "    try:\n"
              "        found = importlib.util.find_spec(name)\n"
              "    except (ImportError, ValueError):\n"
              "        continue\n"
              "    if found and found.origin and found.origin.startswith('/'):\n"
              "        print(found.origin)\n")
    got = _run("/usr/bin/python3", "-I", "-c", finder, *sorted(names))
    return [path for path in got.stdout.splitlines() if os.path.isfile(path)]


def owners(paths):
    """The packages that own PATHS, as `dpkg -S` names them (architecture
    qualifiers dropped)."""
    packages = set()
    for start in range(0, len(paths), 500):
        result = _run("dpkg-query", "-S", "--", *paths[start:start + 500])
        # Status 1 is "some path is owned by no package": those add nothing.
        if result.returncode not in (0, 1):
            raise RecordError(f"dpkg-query -S failed: {result.stderr.strip()}")
        for line in result.stdout.splitlines():
            if line.startswith("diversion ") or ": " not in line:
                continue
            for name in line.split(": ", 1)[0].split(","):
                packages.add(name.strip().split(":")[0])
    return packages


def installed():
    """Every installed package: name -> (version, its dependencies' text),
    and the names that each provides."""
    result = _run("dpkg-query", "-W", "-f",
                  "${db:Status-Abbrev}\t${Package}\t${Version}\t${Pre-Depends}, ${Depends}\t${Provides}\n")
    if result.returncode != 0:
        raise RecordError(f"dpkg-query -W failed: {result.stderr.strip()}")
    packages, provided = {}, {}
    for line in result.stdout.splitlines():
        status, name, version, depends, provides = line.split("\t")
        if not status.startswith("ii"):
            continue
        # Of a package installed for two architectures, one entry: the versions are the same.
        packages.setdefault(name, (version, depends))
        for item in filter(None, (p.strip() for p in provides.split(","))):
            provided.setdefault(item.split()[0].split(":")[0], set()).add(name)
    return packages, provided


def closure(roots, packages, provided):
    """ROOTS and everything they depend on, among the installed PACKAGES."""
    seen, todo = set(), sorted(r for r in roots if r in packages)
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        for clause in packages[name][1].split(","):
            for alternative in clause.split("|"):
                wanted = alternative.strip().split(" ")[0].split(":")[0]
                if not wanted:
                    continue
                found = [wanted] if wanted in packages else sorted(provided.get(wanted, ()))
                if found:
                    todo.extend(found)
                    break
    return seen


def architecture():
    result = _run("dpkg", "--print-architecture")
    if result.returncode != 0:
        raise RecordError(f"dpkg --print-architecture failed: {result.stderr.strip()}")
    return result.stdout.strip()


def text(binary, version, build_tree, qt_cache_key=None):
    """The record's deb822 text."""
    packages, provided = installed()
    roots = owners(files_used(build_tree))
    if qt_cache_key:
        # Qt for Windows is built from qt6-base at the version of qt6-base-dev, whose
        # host tools (moc, rcc, uic) the program's build runs.
        roots.add("qt6-base-dev")
    used = sorted(closure(roots, packages, provided))
    if not used:
        raise RecordError(f"no Debian package found behind the build tree {build_tree}")
    lines = ["Format: 1.0", "Source: quorvel", f"Binary: {binary}", f"Version: {version}",
             f"Build-Architecture: {architecture()}"]
    if qt_cache_key:
        lines.append(f"Qt-Cache-Key: {qt_cache_key}")
    lines.append("Installed-Build-Depends:")
    lines += [f" {name} (= {packages[name][0]})," for name in used]
    lines[-1] = lines[-1].rstrip(",")
    return "\n".join(lines) + "\n"


def write(path, binary, version, build_tree, qt_cache_key=None):
    record = text(binary, version, build_tree, qt_cache_key)
    with open(path + ".new", "w", encoding="utf-8") as stream:
        stream.write(record)
    os.replace(path + ".new", path)
