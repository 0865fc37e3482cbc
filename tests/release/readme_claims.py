#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the READMEs say a release holds, held against a release folder.

  readme_claims.py DIR [DOC...]

DIR is a release folder (release.sh's dist/quorvel-<version>/). The READMEs
read are the ones the downloads ship (the Windows zip's README.md, the web
zip's README.txt, the Debian package's /usr/share/doc/quorvel/README.md, as
the folder's downloads hold them) and each DOC given (the project's README,
docs/windows.md, docs/web.md). In each, the section on checking a download
(the heading "Checking a download", up to the next heading of its level or
above) names files in backquotes: every such name of a file of the release
(quorvel… or SHA256SUMS…, with <version> the folder's version) must be a
file of DIR or a file that SHA256SUMS-contents lists (a name ending in "/",
a folder that its files unpack into), so that what the text
promises a user can check is there. A shipped README must also link only to
files its own download holds: a link or image to a relative path is one of
the download's files, else it promises what the user does not have.
Prints each problem, then FAIL, or PASS with what was checked.
Exit status 0 when there is none, 1 otherwise, 2 on a wrong usage.
"""
import gzip
import io
import os
import re
import subprocess
import sys
import tarfile
import zipfile


def section(text, title):
    """The lines of the section headed TITLE, down to the next heading of
    its level or above; empty when there is none."""
    lines = text.splitlines()
    for start, line in enumerate(lines):
        match = re.match(r"^(#+)\s+" + re.escape(title) + r"\s*$", line)
        if match:
            level = len(match.group(1))
            body = []
            for later in lines[start + 1:]:
                heading = re.match(r"^(#+)\s", later)
                if heading and len(heading.group(1)) <= level:
                    break
                body.append(later)
            return body
    return []


def named_files(body, version):
    """The release's file names in backquotes in the section's prose (code
    blocks, indented, are commands and are left out)."""
    names = []
    for line in body:
        if line.startswith("    "):
            continue
        for token in re.findall(r"`([^`\s]+)`", line):
            token = token.replace("<version>", version)
            if re.match(r"^(quorvel[-_.]|SHA256SUMS)", token):
                names.append(token)
    return names


def deb_readme(deb):
    """The Debian package's README.md (gzip'd or not), read with dpkg-deb."""
    tar = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True, check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(tar)) as archive:
        for member in archive.getmembers():
            if member.name in ("./usr/share/doc/quorvel/README.md", "./usr/share/doc/quorvel/README.md.gz"):
                data = archive.extractfile(member).read()
                return (gzip.decompress(data) if member.name.endswith(".gz") else data).decode()
    return None


def main(argv):
    if len(argv) < 2:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    folder = os.path.abspath(argv[1])
    problems = []
    files = {os.path.relpath(os.path.join(root, name), folder)
             for root, _, names in os.walk(folder) for name in names}
    # The version, from the source archive's name.
    versions = [m.group(1) for m in map(re.compile(r"^quorvel-([^/]+)\.tar\.xz$").match, files) if m]
    if len(versions) != 1:
        print(f"FAIL: {folder} has not one source archive quorvel-<version>.tar.xz")
        return 1
    version = versions[0]
    contents = set()
    if "SHA256SUMS-contents" in files:
        with open(os.path.join(folder, "SHA256SUMS-contents"), encoding="utf-8") as stream:
            contents = {line.rstrip("\n").split("  ", 1)[1] for line in stream if "  " in line}
    else:
        problems.append("the folder has no SHA256SUMS-contents")
    basenames = {os.path.basename(name) for name in contents | files}

    readmes = []  # (where, text, the download's files or None)
    for zip_name, inner in ((f"quorvel-{version}-windows-x64.zip", "README.md"),
                            (f"quorvel-{version}-web.zip", "README.txt")):
        path = os.path.join(folder, zip_name)
        if not os.path.exists(path):
            problems.append(f"the folder has no {zip_name}")
            continue
        with zipfile.ZipFile(path) as archive:
            top = zip_name.removesuffix(".zip")
            held = {name.removeprefix(top + "/") for name in archive.namelist()}
            readmes.append((f"{zip_name}: {inner}", archive.read(f"{top}/{inner}").decode(), held))
    debs = [n for n in files if re.fullmatch(rf"quorvel_{re.escape(version)}-[^_/]+_amd64\.deb", n)]
    if len(debs) != 1:
        problems.append(f"the folder has {debs or 'no'} quorvel_{version}-<revision>_amd64.deb, not one")
    for deb in (os.path.join(folder, n) for n in debs):
        text = deb_readme(deb)
        if text is None:
            problems.append(f"{os.path.basename(deb)} ships no README.md")
        else:
            readmes.append((f"{os.path.basename(deb)}: README.md", text, None))
    for doc in argv[2:]:
        with open(doc, encoding="utf-8") as stream:
            readmes.append((doc, stream.read(), None))

    claims = 0
    for where, text, held in readmes:
        body = section(text, "Checking a download")
        if not body:
            problems.append(f"{where}: no section \"Checking a download\"")
        for name in named_files(body, version):
            claims += 1
            found = name in files or name in contents or ("/" not in name and name in basenames) or (
                name.endswith("/") and any(n.startswith(name) for n in contents))
            if not found:
                problems.append(f"{where}: names `{name}`, which the release does not hold")
        if held is not None:
            for target in re.findall(r"\]\(([^)#\s]+)(?:#[^)]*)?\)", text):
                if re.match(r"^[a-z]+:", target):
                    continue
                claims += 1
                if os.path.normpath(target) not in held:
                    problems.append(f"{where}: links to {target}, which the download does not hold")
    for problem in problems:
        print(problem)
    if problems:
        print("FAIL")
        return 1
    print(f"PASS: {claims} names and links in {len(readmes)} READMEs, each in the release")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
