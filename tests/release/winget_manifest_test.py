#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The winget manifest (packaging/winget/make_manifest.py) of a small stand-in
setup: written twice, the same bytes; valid by winget's schemas 1.10.0, with
the setup's sha256 and URL and the setup's exit statuses as winget's
answers; then each planted fault, in a copy, must fail the check with its
message: a wrong InstallerType, the sha256 missing, the sha256 of another
setup, an answer winget does not know, a URL that is not http(s), the
default locale not the version manifest's, files of two versions, the
installer manifest missing, a file misnamed.
Usage: winget_manifest_test.py SOURCE_DIR
Exit status 0 when every case holds, 1 when one fails.
"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

source = os.path.abspath(sys.argv[1])
script = os.path.join(source, "packaging", "winget", "make_manifest.py")
ident = "Quorvel.Quorvel"
installer = f"{ident}.installer.yaml"
failures = []


def run(*args):
    done = subprocess.run([sys.executable, script, *args], capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout + done.stderr


def case(name, ok, context):
    print(f"{'PASS' if ok else 'FAIL'}: {name}")
    if not ok:
        failures.append(name)
        print("  | " + context.replace("\n", "\n  | "))


def edit(folder, name, old, new):
    path = os.path.join(folder, name)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    assert old in text, f"{old!r} is not in {name}: the planted fault would not be planted"
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace(old, new))


with tempfile.TemporaryDirectory() as work:
    setup = os.path.join(work, "quorvel-9.8.7-windows-x64-setup.exe")
    with open(setup, "wb") as f:
        f.write(b"MZ a stand-in setup\n")
    written = os.path.join(work, "winget")
    again = os.path.join(work, "again")
    url = "https://downloads.example.org/quorvel/9.8.7/"
    status, out = run("--version", "9.8.7", "--setup", setup, "--url-base", url, written)
    case("written and valid", status == 0 and out.rstrip().splitlines()[-1].startswith("VALID:"), out)
    run("--version", "9.8.7", "--setup", setup, "--url-base", url, again)
    names = sorted(os.listdir(written))
    case("four files, winget's names",
         names == [f"{ident}.installer.yaml", f"{ident}.locale.en-US.yaml", f"{ident}.locale.it-IT.yaml", f"{ident}.yaml"],
         "\n".join(names))
    same = all(open(os.path.join(written, n), "rb").read() == open(os.path.join(again, n), "rb").read() for n in names)
    case("written twice, the same bytes", same, "the two runs differ")
    text = open(os.path.join(written, installer), encoding="utf-8").read()

    digest = hashlib.sha256(open(setup, "rb").read()).hexdigest().upper()
    for what, line in [
        ("the setup's sha256", f"InstallerSha256: {digest}"),
        ("the setup's URL", f"InstallerUrl: {url}quorvel-9.8.7-windows-x64-setup.exe"),
        ("NSIS", "InstallerType: nullsoft"),
        ("silent /S", "  Silent: /S"),
        ("per user", "Scope: user"),
        ("status 3: Quorvel running", "- InstallerReturnCode: 3\n  ReturnResponse: packageInUse"),
        ("status 4: a newer version", "- InstallerReturnCode: 4\n  ReturnResponse: downgrade"),
        ("status 5: a file in use", "- InstallerReturnCode: 5\n  ReturnResponse: fileInUse"),
        ("status 1: cancelled", "- InstallerReturnCode: 1\n  ReturnResponse: cancelledByUser"),
    ]:
        case(f"the installer manifest holds {what}", line in text, text)
    status, out = run("--check", written, "--setup", setup)
    case("--check of the written manifest with its setup", status == 0, out)

    other = os.path.join(work, "other-setup.exe")
    with open(other, "wb") as f:
        f.write(b"MZ a stand-in setup, one byte off\n")
    # NAME, the edit (file, old, new) or a file to remove, --setup, what the
    # check must say.
    planted = [
        ("a wrong InstallerType", (installer, "InstallerType: nullsoft", "InstallerType: nsis"), setup, "InstallerType"),
        ("the sha256 missing", (installer, f"  InstallerSha256: {digest}\n", ""), None, "'InstallerSha256' is a required property"),
        ("the sha256 not the setup's", None, other, "InstallerSha256 is not other-setup.exe's"),
        ("an answer winget does not know", (installer, "ReturnResponse: downgrade", "ReturnResponse: newerInstalled"), setup, "'newerInstalled' is not one of"),
        ("a URL that is not http(s)", (installer, "InstallerUrl: https://", "InstallerUrl: ftp://"), None, "InstallerUrl"),
        ("the default locale not the version's", (f"{ident}.yaml", "DefaultLocale: it-IT", "DefaultLocale: en-US"), setup, "DefaultLocale is en-US"),
        ("files of two versions", (f"{ident}.locale.en-US.yaml", "PackageVersion: 9.8.7", "PackageVersion: 9.8.8"), setup, "differ in PackageVersion"),
        ("the installer manifest missing", installer, None, "0 installer manifest(s)"),
        ("a file misnamed", f"{ident}.locale.en-US.yaml", None, "winget names this manifest"),
    ]
    for name, change, with_setup, says in planted:
        copy = os.path.join(work, "planted")
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(written, copy)
        if isinstance(change, tuple):
            edit(copy, *change)
        elif change == f"{ident}.locale.en-US.yaml":
            os.rename(os.path.join(copy, change), os.path.join(copy, f"{ident}.locale.en-GB.yaml"))
        elif change:
            os.remove(os.path.join(copy, change))
        args = ["--check", copy] + (["--setup", with_setup] if with_setup else [])
        status, out = run(*args)
        case(f"planted: {name}: fails, saying so", status == 1 and says in out and "INVALID:" in out, out)

if failures:
    print(f"FAIL: {len(failures)} case(s): {', '.join(failures)}")
    sys.exit(1)
print("PASS: the winget manifest is written the same each time, valid, and its check catches each planted fault")
