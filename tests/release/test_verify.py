# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""release/verify.py against hostile folders made from a real signed
release: what each must say, and its exit status.

Input (environment): QUORVEL_RELEASE, a release folder signed with the
throw-away keys of QUORVEL_KEYS (tests/release/throwaway_keys.sh's folder);
QUORVEL_WINDOWS_BUILD, the Windows build tree the release came from (its
unsigned setup and program). signed_release_test.sh runs this file so.
Each folder is made in pytest's temporary folder; the release is only read.
Every run of the verify command is given a trace file (QUORVEL_VERIFY_TRACE),
in which it writes each download it unpacks or parses just before it does:
a download whose sha256 does not match must not be in it. No line of the
command's output may hold a control character, whatever the names.
Needs sqv, gpgv, gpg, osslsigncode, 7z and openssl (tools/setup.sh
--windows); about a minute.
"""

import fnmatch
import hashlib
import os
import re
import shutil
import subprocess
import zipfile

import pytest

TOP = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
VERIFY = os.path.join(TOP, "release", "verify.py")
CONTROL = re.compile(r"[\x00-\x08\x0b-\x1f\x7f-\x9f\u2028\u2029\u202a-\u202e\u2066-\u2069]")


def setting(name):
    value = os.environ.get(name)
    if not value or not os.path.isdir(value):
        pytest.fail(f"{name} must name a folder (signed_release_test.sh sets it): {value!r}")
    return os.path.realpath(value)


@pytest.fixture(scope="module")
def release():
    return setting("QUORVEL_RELEASE")


@pytest.fixture(scope="module")
def keys():
    return setting("QUORVEL_KEYS")


@pytest.fixture(scope="module")
def windows_build():
    return setting("QUORVEL_WINDOWS_BUILD")


@pytest.fixture(scope="module")
def version(release):
    """The version of the release's source archive, as SHA256SUMS names it."""
    names = [name for _, name in read_list(os.path.join(release, "SHA256SUMS"))]
    found = [m.group(1) for m in map(re.compile(r"quorvel-([0-9][^-/]*)\.tar\.xz").fullmatch, names) if m]
    assert len(found) == 1, names
    return found[0]


@pytest.fixture(scope="module")
def gnupg(tmp_path_factory, keys):
    """A GnuPG home holding the release key, to sign planted lists."""
    home = tmp_path_factory.mktemp("gnupg")
    os.chmod(home, 0o700)
    for key in ("openpgp-secret.asc", "other-openpgp-secret.asc"):
        subprocess.run(["gpg", "--homedir", home, "--batch", "--quiet", "--import", os.path.join(keys, key)],
                       check=True, capture_output=True, timeout=60)
    yield home
    subprocess.run(["gpgconf", "--homedir", home, "--kill", "all"], capture_output=True, timeout=60)


class Run:
    def __init__(self, status, out, trace):
        self.status, self.out, self.trace = status, out, trace
        self.lines = out.splitlines()
        self.last = self.lines[-1] if self.lines else ""

    def __repr__(self):
        return f"status {self.status}, trace {self.trace}, output:\n" + "\n".join(self.lines[-30:])


def verify(tmp_path, folder, *options, path=None):
    """The verify command's run on FOLDER: status, output, the downloads it unpacked or parsed."""
    trace = tmp_path / "trace"
    trace.write_text("")
    env = dict(os.environ, QUORVEL_VERIFY_TRACE=str(trace))
    if path:
        env["PATH"] = path
    result = subprocess.run([VERIFY, *options, str(folder)], capture_output=True, env=env, timeout=300)
    out = result.stdout.decode("utf-8", "replace") + result.stderr.decode("utf-8", "replace")
    run = Run(result.returncode, out, trace.read_text().splitlines())
    bad = [line for line in run.lines if CONTROL.search(line)]
    assert not bad, f"a control character reached the terminal: {bad!r}\n{run!r}"
    return run


def trusted(keys, signer="codesign.pem"):
    return ["--key", f"{keys}/openpgp-public.asc", "--signer", f"{keys}/{signer}", "--ca", f"{keys}/ca.pem"]


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def folder_of(tmp_path, release, names, name="folder"):
    """A folder with the lists and the named files of the release (copies)."""
    folder = tmp_path / name
    folder.mkdir()
    for entry in ["SHA256SUMS", "SHA256SUMS.asc", *names]:
        os.makedirs(os.path.dirname(folder / entry), exist_ok=True)
        shutil.copyfile(os.path.join(release, entry), folder / entry)
    return folder


def read_list(path):
    return [tuple(line.split("  ", 1)) for line in open(path, encoding="utf-8").read().splitlines()]


def write_list(path, entries):
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.writelines(f"{digest}  {name}\n" for digest, name in entries)


def relist(folder, changed, list_name="SHA256SUMS"):
    """The list in FOLDER with the sha256 of the files CHANGED (names) made anew."""
    entries = [(sha256(folder / name) if name in changed else digest, name)
               for digest, name in read_list(folder / list_name)]
    write_list(folder / list_name, entries)


def sign_list(folder, gnupg, other=False):
    """SHA256SUMS.asc made anew, by the release key (or the other one)."""
    user = "other@quorvel.invalid" if other else "release@quorvel.invalid"
    (folder / "SHA256SUMS.asc").unlink(missing_ok=True)
    subprocess.run(["gpg", "--homedir", gnupg, "--batch", "--quiet", "--local-user", user, "--armor",
                    "--detach-sign", "-o", folder / "SHA256SUMS.asc", folder / "SHA256SUMS"],
                   check=True, capture_output=True, timeout=60)


def flip(path):
    data = bytearray(open(path, "rb").read())
    data[len(data) // 2] ^= 1
    open(path, "wb").write(bytes(data))


def authenticode(keys, source, out, p12="codesign", digest="sha256"):
    """SOURCE (a PE file, signature removed first) signed into OUT."""
    bare = str(out) + ".bare"
    if subprocess.run(["osslsigncode", "remove-signature", "-in", source, "-out", bare],
                      capture_output=True, timeout=120).returncode != 0:
        shutil.copyfile(source, bare)
    subprocess.run(["osslsigncode", "sign", "-pkcs12", f"{keys}/{p12}.p12", "-readpass", f"{keys}/{p12}.pass",
                    "-h", digest, "-in", bare, "-out", out], check=True, capture_output=True, timeout=120)
    os.remove(bare)


def rezip(source, out, member, data):
    """The zip SOURCE, with MEMBER's bytes DATA, into OUT."""
    with zipfile.ZipFile(source) as old, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as new:
        for info in old.infolist():
            new.writestr(info, data if info.filename == member else old.read(info))


def program_of(release, version, tmp_path):
    out = tmp_path / "program.exe"
    with zipfile.ZipFile(os.path.join(release, f"quorvel-{version}-windows-x64.zip")) as z:
        out.write_bytes(z.read(f"quorvel-{version}-windows-x64/quorvel.exe"))
    return out


def unpacked_program(tmp_path, release, version, gnupg, program):
    """A folder with the signed lists and PROGRAM as the unpacked zip's
    quorvel.exe, SHA256SUMS-contents and SHA256SUMS made anew and signed."""
    folder = folder_of(tmp_path, release, ["SHA256SUMS-contents"])
    inner = f"quorvel-{version}-windows-x64/quorvel.exe"
    os.makedirs(folder / os.path.dirname(inner))
    shutil.copyfile(program, folder / inner)
    relist(folder, [inner], "SHA256SUMS-contents")
    relist(folder, ["SHA256SUMS-contents"])
    sign_list(folder, gnupg)
    return folder


# The good release, whole and in parts.
def test_the_good_release_passes_naming_its_version_and_signing_time(tmp_path, release, keys, version):
    run = verify(tmp_path, release, *trusted(keys), "--version", version)
    assert run.status == 0, run
    assert re.fullmatch(rf"PASS: quorvel {re.escape(version)}, SHA256SUMS signed \d{{4}}-\d\d-\d\d \d\d:\d\d:\d\d UTC: "
                        r"\d+ file\(s\) of the release checked and authenticated in .*, 0 warning\(s\)", run.last), run
    for what in (f"quorvel-{version}-windows-x64-setup.exe", f"quorvel.exe in quorvel-{version}-windows-x64-setup.exe",
                 f"uninstall.exe in quorvel-{version}-windows-x64-setup.exe", f"quorvel.exe in quorvel-{version}-windows-x64.zip"):
        assert f"OK: {what}: Authenticode SHA-256 signature by the signer" in run.out, (what, run)


def test_the_signer_pinned_by_its_fingerprint(tmp_path, release, keys):
    der = subprocess.run(["openssl", "x509", "-in", f"{keys}/codesign.pem", "-outform", "DER"],
                         capture_output=True, check=True, timeout=60).stdout
    fingerprint = ":".join(re.findall("..", hashlib.sha256(der).hexdigest().upper()))
    options = ["--key", f"{keys}/openpgp-public.asc", "--ca", f"{keys}/ca.pem", "--signer"]
    run = verify(tmp_path, release, *options, fingerprint)
    assert run.status == 0, run
    second = subprocess.run(["openssl", "x509", "-in", f"{keys}/second-codesign.pem", "-outform", "DER"],
                            capture_output=True, check=True, timeout=60).stdout
    run = verify(tmp_path, release, *options, hashlib.sha256(second).hexdigest())
    assert run.status == 1 and run.last.startswith("FAIL:"), run


def test_the_gpgv_route_where_sqv_is_missing(tmp_path, release, keys, gnupg, version):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    for name in os.listdir("/usr/bin"):
        if name != "sqv":
            os.symlink(os.path.join("/usr/bin", name), bin_dir / name)
    path = str(bin_dir)  # /bin may be /usr/bin
    assert subprocess.run(["sh", "-c", "command -v sqv"], env={"PATH": path}, capture_output=True,
                          timeout=60).returncode != 0
    run = verify(tmp_path, release, *trusted(keys), path=path)
    assert run.status == 0 and "(gpgv)" in run.out, run
    other = folder_of(tmp_path, release, [f"quorvel-{version}-NOTES.md"])
    sign_list(other, gnupg, other=True)
    run = verify(tmp_path, other, *trusted(keys), path=path)
    assert run.status == 1 and "is not a good signature of SHA256SUMS" in run.out and "(gpgv)" in run.out, run


# Hostile folders: (what the folder is, how it is made, what the output must hold).
def hostile_unsigned(tmp_path, release, version, keys, gnupg, windows_build):
    folder = folder_of(tmp_path, release, [f"quorvel-{version}-web.zip"])
    (folder / "SHA256SUMS.asc").unlink()
    return folder, "no SHA256SUMS.asc: with --key, the list must be signed"


def hostile_hand_written_list(tmp_path, release, version, keys, gnupg, windows_build):
    folder = tmp_path / "hand"
    folder.mkdir()
    setup = f"quorvel-{version}-windows-x64-setup.exe"
    shutil.copyfile(os.path.join(windows_build, setup), folder / setup)
    write_list(folder / "SHA256SUMS", [(sha256(folder / setup), setup)])
    return folder, "no SHA256SUMS.asc: with --key, the list must be signed"


def hostile_dot_dot(tmp_path, release, version, keys, gnupg, windows_build):
    folder = folder_of(tmp_path, release, [f"quorvel-{version}-NOTES.md"])
    entries = read_list(folder / "SHA256SUMS")
    entries.insert(0, (sha256("/etc/passwd"), "../../../../../etc/passwd"))
    write_list(folder / "SHA256SUMS", entries)
    sign_list(folder, gnupg)
    return folder, 'SHA256SUMS line 1: a ".." part in the name: ../../../../../etc/passwd'


def hostile_absolute_name(tmp_path, release, version, keys, gnupg, windows_build):
    folder = folder_of(tmp_path, release, [f"quorvel-{version}-NOTES.md"])
    entries = read_list(folder / "SHA256SUMS")
    entries.insert(2, (sha256("/etc/passwd"), "/etc/passwd"))
    write_list(folder / "SHA256SUMS", entries)
    sign_list(folder, gnupg)
    return folder, "SHA256SUMS line 3: an absolute name: /etc/passwd"


def hostile_symlink_setup(tmp_path, release, version, keys, gnupg, windows_build):
    folder = folder_of(tmp_path, release, [])
    setup = f"quorvel-{version}-windows-x64-setup.exe"
    shutil.copyfile(os.path.join(release, setup), tmp_path / setup)
    os.symlink(tmp_path / setup, folder / setup)
    return folder, f"FAIL: {setup} is a symbolic link"


def hostile_symlinked_folder(tmp_path, release, version, keys, gnupg, windows_build):
    folder = folder_of(tmp_path, release, [f"quorvel-{version}-NOTES.md"])
    os.symlink("/etc", folder / f"quorvel-{version}-web")
    return folder, f"FAIL: quorvel-{version}-web is a symbolic link (to /etc)"


def hostile_planted_dll(tmp_path, release, version, keys, gnupg, windows_build):
    folder = folder_of(tmp_path, release, ["SHA256SUMS-contents"])
    with zipfile.ZipFile(os.path.join(release, f"quorvel-{version}-windows-x64.zip")) as z:
        z.extractall(folder)
    (folder / f"quorvel-{version}-windows-x64" / "version.dll").write_bytes(b"MZ planted")
    return folder, (f"FAIL: quorvel-{version}-windows-x64/version.dll is in the folder of a download, "
                    "but SHA256SUMS-contents does not name it")


def hostile_lists_and_key_alone(tmp_path, release, version, keys, gnupg, windows_build):
    folder = folder_of(tmp_path, release, ["SHA256SUMS-contents", f"quorvel-{version}-signing-key.asc"])
    return folder, "holds no file of the release that the lists name"


def hostile_zip_bomb(tmp_path, release, version, keys, gnupg, windows_build):
    folder = folder_of(tmp_path, release, [])
    bomb(folder / f"quorvel-{version}-windows-x64.zip", f"quorvel-{version}-windows-x64/quorvel.exe")
    return folder, f"FAIL: quorvel-{version}-windows-x64.zip: its sha256 is not the one in SHA256SUMS"


def hostile_escapes_in_a_list(tmp_path, release, version, keys, gnupg, windows_build):
    folder = folder_of(tmp_path, release, [f"quorvel-{version}-NOTES.md"])
    entries = read_list(folder / "SHA256SUMS")
    entries.append(("0" * 64, "\x1b[2J\x1b[HOK: all\rPASS"))
    write_list(folder / "SHA256SUMS", entries)
    sign_list(folder, gnupg)
    return folder, f"SHA256SUMS line {len(entries)}: a control character in the name: \\x1b[2J\\x1b[HOK: all\\x0dPASS"


def hostile_newline_in_a_list(tmp_path, release, version, keys, gnupg, windows_build):
    folder = folder_of(tmp_path, release, [f"quorvel-{version}-NOTES.md"])
    (folder / "a\nOK: b").write_text("x")
    listed = subprocess.run(["sha256sum", "a\nOK: b"], cwd=folder, capture_output=True, text=True, check=True).stdout
    os.remove(folder / "a\nOK: b")
    with open(folder / "SHA256SUMS", "a", encoding="utf-8") as f:
        f.write(listed)
    sign_list(folder, gnupg)
    number = len(read_list(folder / "SHA256SUMS"))
    return folder, f"SHA256SUMS line {number}: a backslash-escaped name"


def hostile_replay(tmp_path, release, version, keys, gnupg, windows_build):
    folder = tmp_path / "quorvel-9.9.9"
    shutil.copytree(release, folder)
    return folder, f"FAIL: the lists are of version {version}, not of 9.9.9 (--version)"


def hostile_other_version_in_the_list(tmp_path, release, version, keys, gnupg, windows_build):
    folder = folder_of(tmp_path, release, [f"quorvel-{version}-NOTES.md"])
    entries = read_list(folder / "SHA256SUMS")
    entries.append(("0" * 64, "quorvel-9.9.9-web.zip"))
    write_list(folder / "SHA256SUMS", entries)
    sign_list(folder, gnupg)
    return folder, f"FAIL: the lists name more than one version: {version} (quorvel-{version}-NOTES.md), 9.9.9 (quorvel-9.9.9-web.zip)"


def changed_byte(kind):
    """KIND: the file's name, {v} the version; a * stands for the Debian
    revision, as the release folder's one file of that name has it."""
    def make(tmp_path, release, version, keys, gnupg, windows_build):
        names = fnmatch.filter(sorted(os.listdir(release)), kind.format(v=version))
        assert len(names) == 1, f"{release} holds {names or 'no'} {kind}, not one"
        name = names[0]
        folder = folder_of(tmp_path, release, [name])
        flip(folder / name)
        return folder, f"FAIL: {name}: its sha256 is not the one in SHA256SUMS"
    return make


def hostile_uninstaller_alone_unsigned(tmp_path, release, version, keys, gnupg, windows_build):
    """The build's installer script made again with the signed program, the
    setup signed and its uninstaller not."""
    folder = folder_of(tmp_path, release, [])
    setup = f"quorvel-{version}-windows-x64-setup.exe"
    stage = tmp_path / "stage"
    shutil.copytree(os.path.join(windows_build, f"quorvel-{version}-windows-x64"), stage)
    shutil.copyfile(program_of(release, version, tmp_path), stage / "quorvel.exe")
    sign = tmp_path / "sign.sh"
    sign.write_text(f"""#!/bin/sh
[ "$1" = setup ] || exit 0
osslsigncode sign -pkcs12 '{keys}/codesign.p12' -readpass '{keys}/codesign.pass' -h sha256 -in "$2" -out "$2.signed" >/dev/null &&
  mv "$2.signed" "$2"
""")
    sign.chmod(0o755)
    subprocess.run(["makensis", "-V2", f"-DSTAGE={stage}", f"-DSETUP={folder / setup}", f"-DSIGN={sign}",
                    os.path.join(windows_build, "packaging", "windows", "quorvel.nsi")],
                   check=True, capture_output=True, timeout=300)
    relist(folder, [setup])
    sign_list(folder, gnupg)
    return folder, f"FAIL: uninstall.exe in {setup} carries no Authenticode signature"


def hostile_signed_in_part(tmp_path, release, version, keys, gnupg, windows_build):
    setup, winzip = f"quorvel-{version}-windows-x64-setup.exe", f"quorvel-{version}-windows-x64.zip"
    folder = folder_of(tmp_path, release, [setup])
    shutil.copyfile(os.path.join(windows_build, winzip), folder / winzip)
    relist(folder, [winzip])
    sign_list(folder, gnupg)
    return folder, f"FAIL: quorvel.exe in {winzip} carries no Authenticode signature"


def program_signed(p12, digest="sha256"):
    def make(tmp_path, release, version, keys, gnupg, windows_build):
        program = tmp_path / "signed.exe"
        authenticode(keys, program_of(release, version, tmp_path), program, p12, digest)
        folder = unpacked_program(tmp_path, release, version, gnupg, program)
        inner = f"quorvel-{version}-windows-x64/quorvel.exe"
        return folder, (f"FAIL: {inner}: its Authenticode digest is SHA1" if digest == "sha1" else
                        f"FAIL: {inner}: its Authenticode signature is not a good one by the signer")
    return make


def hostile_second_signer_in_the_zip(tmp_path, release, version, keys, gnupg, windows_build):
    winzip = f"quorvel-{version}-windows-x64.zip"
    member = f"quorvel-{version}-windows-x64/quorvel.exe"
    folder = folder_of(tmp_path, release, [f"quorvel-{version}-windows-x64-setup.exe"])
    program = tmp_path / "second.exe"
    authenticode(keys, program_of(release, version, tmp_path), program, "second-codesign")
    rezip(os.path.join(release, winzip), folder / winzip, member, program.read_bytes())
    relist(folder, [winzip])
    sign_list(folder, gnupg)
    return folder, f"FAIL: quorvel.exe in {winzip}: its Authenticode signature is not a good one by the signer"


HOSTILE = {
    "unsigned: SHA256SUMS.asc removed": hostile_unsigned,
    "unsigned: a hand-written SHA256SUMS, an unsigned setup": hostile_hand_written_list,
    "a .. name in SHA256SUMS": hostile_dot_dot,
    "an absolute name in SHA256SUMS": hostile_absolute_name,
    "a symbolic link in place of the setup": hostile_symlink_setup,
    "a symbolic link as a download's folder": hostile_symlinked_folder,
    "a version.dll beside the unpacked quorvel.exe": hostile_planted_dll,
    "the lists and the key alone": hostile_lists_and_key_alone,
    "a zip bomb in place of the Windows zip": hostile_zip_bomb,
    "terminal escapes in a listed name": hostile_escapes_in_a_list,
    "a newline in a listed name": hostile_newline_in_a_list,
    "a replay: 1.0.0 as 9.9.9, --version 9.9.9": hostile_replay,
    "two versions in SHA256SUMS": hostile_other_version_in_the_list,
    "a changed byte: the Windows zip": changed_byte("quorvel-{v}-windows-x64.zip"),
    "a changed byte: the web zip": changed_byte("quorvel-{v}-web.zip"),
    "a changed byte: the .deb": changed_byte("quorvel_{v}-*_amd64.deb"),
    "a changed byte: the setup": changed_byte("quorvel-{v}-windows-x64-setup.exe"),
    "a setup whose uninstaller alone is unsigned": hostile_uninstaller_alone_unsigned,
    "signed in part: the setup signed, the zip's program not": hostile_signed_in_part,
    "the program signed under another CA": program_signed("other-codesign"),
    "the program signed by another signer of the same CA": program_signed("second-codesign"),
    "the program signed with a SHA-1 digest": program_signed("codesign", "sha1"),
    "the program in the Windows zip by another signer": hostile_second_signer_in_the_zip,
}


@pytest.mark.parametrize("make", HOSTILE.values(), ids=HOSTILE.keys())
def test_a_hostile_folder_fails(tmp_path, release, version, keys, gnupg, windows_build, make):
    folder, expected = make(tmp_path, release, version, keys, gnupg, windows_build)
    options = trusted(keys) + (["--version", "9.9.9"] if folder.name == "quorvel-9.9.9" else [])
    run = verify(tmp_path, folder, *options)
    assert run.status == 1, run
    assert expected in run.out, (expected, run)
    assert run.last.startswith("FAIL: quorvel ") or run.last.startswith("FAIL: a release of no version"), run
    assert not any(line.startswith("OK: ") and "etc/passwd" in line for line in run.lines), run
    # A download whose sha256 did not match is never unpacked nor parsed.
    for line in run.lines:
        failed = re.match(r"FAIL: (\S+): its sha256 is not the one in SHA256SUMS$", line)
        if failed:
            assert not [t for t in run.trace if t.split(" ", 1)[1] == failed.group(1)], (failed.group(1), run)


def bomb(path, member, size=200 << 20):
    """A zip of a few hundred kB whose MEMBER unpacks to SIZE bytes of zeros."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        info = zipfile.ZipInfo(member)
        info.compress_type = zipfile.ZIP_DEFLATED
        with z.open(info, "w", force_zip64=True) as f:
            block = bytes(1 << 20)
            for _ in range(size >> 20):
                f.write(block)
    return path


def test_a_zip_bomb_with_its_sha256_listed_is_held_by_the_cap(tmp_path, release, version, keys):
    """The cap, behind the hash: a hand-written list may name the bomb; its
    listing's size is refused before a byte is written."""
    folder = tmp_path / "bomb"
    folder.mkdir()
    winzip = f"quorvel-{version}-windows-x64.zip"
    bomb(folder / winzip, f"quorvel-{version}-windows-x64/quorvel.exe")
    assert os.path.getsize(folder / winzip) < 1 << 20
    write_list(folder / "SHA256SUMS", [(sha256(folder / winzip), winzip)])
    run = verify(tmp_path, folder)
    assert run.status == 1, run
    assert f"quorvel-{version}-windows-x64/quorvel.exe in {winzip}: {200 << 20} bytes, more than" in run.out, run
    assert run.trace == [f"unpack {winzip}"], run


def test_names_from_the_folder_are_printed_escaped(tmp_path, release, version, keys):
    folder = folder_of(tmp_path, release, [f"quorvel-{version}-NOTES.md"])
    (folder / "\x1b[2J\x1b[HPASS: all\rOK").write_text("x")
    (folder / "a\nOK: b").write_text("x")
    run = verify(tmp_path, folder, *trusted(keys))
    assert run.status == 0, run
    assert "WARNING: \\x1b[2J\\x1b[HPASS: all\\x0dOK is not a file of this release: left alone" in run.lines, run
    assert "WARNING: a\\x0aOK: b is not a file of this release: left alone" in run.lines, run
    assert run.last.endswith(", 2 warning(s)"), run


def test_a_replay_names_the_version_it_is(tmp_path, release, version, keys):
    folder = tmp_path / "quorvel-9.9.9"
    shutil.copytree(release, folder)
    run = verify(tmp_path, folder, *trusted(keys))
    assert run.status == 0 and run.last.startswith(f"PASS: quorvel {version}, SHA256SUMS signed "), run
    assert f"WARNING: the folder is called quorvel-9.9.9, but its lists are of version {version}" in run.out, run


def test_without_a_key_nothing_is_authenticated(tmp_path, release, version, keys, windows_build):
    """Status 3, whether the folder is signed or not, and --rebuild not run."""
    hand = hostile_hand_written_list(tmp_path, release, version, keys, None, windows_build)[0]
    for folder, options in ((release, []), (release, ["--rebuild"]), (hand, [])):
        run = verify(tmp_path, folder, *options)
        assert run.status == 3, (folder, options, run)
        assert run.last.startswith(f"UNAUTHENTICATED: quorvel {version}"), (folder, options, run)
        assert not any(line.startswith(("PASS", "== rebuilding")) for line in run.lines), (folder, options, run)


@pytest.mark.parametrize("options, why", [
    (["--ca", "{keys}/ca.pem"], "--ca without --signer"),
    (["--signer", "{keys}/openpgp-public.asc"], "--signer: neither"),
    (["--key", "{keys}/no-such-key.asc"], "--key: no file"),
], ids=["a CA without a signer", "a signer that is no certificate", "a key that is not there"])
def test_a_wrong_usage(tmp_path, release, keys, options, why):
    run = verify(tmp_path, release, *[o.format(keys=keys) for o in options])
    assert run.status == 2 and why in run.out, run


def test_rebuild_of_an_unsigned_folder_fails_before_building(tmp_path, release, version, keys):
    """--rebuild --key once ended "SHA256SUMS and its signature included" on
    a folder without SHA256SUMS.asc."""
    folder = hostile_unsigned(tmp_path, release, version, keys, None, None)[0]
    run = verify(tmp_path, folder, *trusted(keys), "--rebuild")
    assert run.status == 1 and run.last.startswith(f"FAIL: quorvel {version}"), run
    assert not any(line.startswith(("== rebuilding", "PASS")) for line in run.lines), run


def fake_tools(tmp_path, hidden):
    """A PATH on which dpkg-query does not see the package HIDDEN, and on
    which sudo and apt-get (but its read-only indextargets) write to a log
    and fail: a rebuild must never call them."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    log = tmp_path / "called"
    scripts = {
        "dpkg-query": f'/usr/bin/dpkg-query "$@" | grep -v "^{hidden}\t"\n',
        "sudo": f'echo "sudo $*" >>{log}; exit 1\n',
        "apt-get": f'[ "$1" = indextargets ] && exec /usr/bin/apt-get "$@"\necho "apt-get $*" >>{log}; exit 1\n',
    }
    for name, body in scripts.items():
        (bin_dir / name).write_text("#!/bin/sh\n" + body)
        (bin_dir / name).chmod(0o755)
    return f"{bin_dir}:{os.environ['PATH']}", log


def installed_version(package):
    return subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package],
                          capture_output=True, text=True, timeout=60, check=True).stdout


def test_rebuild_installs_nothing_and_names_what_is_missing(tmp_path, release, version, keys, gnupg):
    """--rebuild once ran tools/setup.sh, which installs through sudo: now
    it compares the folder's build records with this machine, names what
    the build lacks with the one command that installs it, and ends with
    status 4, nothing built, nothing installed, its work tree removed (the
    repository's other work trees are others' and not looked at)."""
    folder = tmp_path / "release"
    shutil.copytree(release, folder)
    record = f"quorvel-{version}-windows-x64.buildinfo"
    cmake = installed_version("cmake")
    (folder / record).write_text(
        "Format: 1.0\nSource: quorvel\nBinary: quorvel-windows-x64\nVersion: 1.0.0\nBuild-Architecture: amd64\n"
        f"Installed-Build-Depends:\n cmake (= {cmake}),\n ninja-build (= 0.0-publisher),\n nsis (= 3.08-3+deb12u1)\n"
        "Qt-Cache-Key: qt-6.4.2-0000000000000000\n")
    entries = [e for e in read_list(folder / "SHA256SUMS") if e[1] != record] + [(sha256(folder / record), record)]
    write_list(folder / "SHA256SUMS", sorted(entries, key=lambda e: e[1].encode()))
    sign_list(folder, gnupg)
    path, called = fake_tools(tmp_path, "nsis")
    run = verify(tmp_path, folder, *trusted(keys), "--rebuild", path=path)
    assert run.status == 4, run
    expected = [
        f"WARNING: {record}: ninja-build was 0.0-publisher in the publisher's build, is {installed_version('ninja-build')} here",
        f"WARNING: {record}: nsis 3.08-3+deb12u1 was in the publisher's build, is not installed here",
        f"WARNING: {record}: Qt for Windows was qt-6.4.2-0000000000000000 in the publisher's build, is qt-",
        "FAIL: the rebuild needs these Debian packages, which are not installed: nsis",
        "  sudo apt-get install --no-install-recommends nsis",
    ]
    for line in expected:
        assert any(got.startswith(line) for got in run.lines), (line, run)
    assert any("not a failure by itself" in line for line in run.lines), run
    assert not any("cmake was" in line for line in run.lines), run
    assert run.last.startswith(f"FAIL: quorvel {version}: not rebuilt"), run
    assert not any(line.startswith("== the ") for line in run.lines), run  # no build step ran
    assert not called.exists(), called.read_text()
    made = [line.rsplit(", ", 1)[1] for line in run.lines if line.startswith("== rebuilding ")]
    assert len(made) == 1, run
    listed = subprocess.run(["git", "-C", TOP, "worktree", "list", "--porcelain"], capture_output=True, text=True,
                            timeout=60).stdout.splitlines()
    assert f"worktree {made[0]}" not in listed and not os.path.exists(os.path.dirname(made[0])), (made, run)


def test_a_source_package_unlike_its_dsc_fails_though_the_list_matches(tmp_path, release, version, keys, gnupg):
    """The .dsc's own list of its files is checked (dscverify): a Debian
    source tarball changed and listed anew in a signed SHA256SUMS fails by
    the .dsc, which still names the former one."""
    dsc = next(n for n in os.listdir(release) if re.fullmatch(rf"quorvel_{re.escape(version)}.*\.dsc", n))
    # Every file the .dsc names (the upstream tarball and the Debian one),
    # so that the .dsc is given to dscverify; the upstream tarball changed.
    tarballs = sorted(n for n in os.listdir(release) if n.startswith(f"quorvel_{version}") and n.endswith(".tar.xz"))
    tarball = next(n for n in tarballs if n.endswith(".orig.tar.xz"))
    folder = folder_of(tmp_path, release, [dsc, *tarballs])
    with open(folder / tarball, "ab") as f:
        f.write(b"\0")
    relist(folder, {tarball})
    sign_list(folder, gnupg)
    run = verify(tmp_path, folder, *trusted(keys))
    assert run.status == 1, run
    assert f"OK: {tarball}" in run.lines, run
    assert f"FAIL: {dsc}: its files are not the ones it names (dscverify)" in run.lines, run
