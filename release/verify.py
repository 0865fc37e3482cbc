#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the files of one Quorvel release in DIR, and, with --rebuild,
builds them again from their source and compares them byte for byte.

Usage: release/verify.py [--key CERT] [--signer CERT|SHA256] [--ca FILE]
                         [--version V] [--rebuild] DIR

Input: DIR, all of a release folder or any part of it (the setup alone with
SHA256SUMS and its signature, a zip, the files unpacked from one, an
installed quorvel.exe put beside them), and what the user trusts: --key,
the publisher's OpenPGP certificate; --signer, the publisher's Authenticode
certificate (PEM or DER) or the SHA-256 fingerprint of it; --ca, the
certificates its chain must end in (default: the system's store);
--version, the version the user means to check.
Nothing in DIR is trusted until a check has passed:
  - every entry of DIR is looked at without following it: a symbolic
    link, a device, a pipe anywhere in DIR fails;
  - SHA256SUMS.asc must be one good OpenPGP signature of SHA256SUMS by
    --key (sqv, or gpgv where sqv is missing), its signing time read
    from the signature packet;
  - each line of SHA256SUMS and SHA256SUMS-contents must be "SHA256  NAME"
    with NAME a plain relative name (no "..", ".", empty or absolute
    part, no backslash, no control character); a bad line fails, named
    by list and line number;
  - the names of SHA256SUMS give the release's version, one for all;
    --version must be it;
  - every file of DIR that SHA256SUMS names must have its sha256; each
    file inside the folder of an unpacked download (quorvel-V-windows-x64/,
    quorvel-V-windows-x64-setup/, quorvel-V-web/, quorvel_V-REVISION_ARCH/) must be
    one that SHA256SUMS-contents names, with its sha256; any other file is
    a warning; the lists and the signing key alone are not files of the
    release; the files are hashed here, opened without following a link
    (O_NOFOLLOW, docs/release.md says why not by `sha256sum -c`);
  - each source package's .dsc (the release's, and those of
    third-party-source/), once its sha256 and those of its files matched,
    must name them with their sizes and digests (dscverify --no-sig-check:
    the release's .dsc is signed by the release key, which SHA256SUMS.asc
    covers already, the others by Debian's, which apt checked);
  - a download is unpacked or parsed (7z, zipfile, osslsigncode) only once
    its sha256 matched, and then only the program files, each within a cap;
  - each Windows program file (the setup, quorvel.exe and uninstall.exe
    inside it, quorvel.exe in the zip, an unpacked quorvel.exe or
    uninstall.exe) must carry one SHA-256 Authenticode signature by the
    --signer certificate, chaining to --ca; without --signer they must all
    be signed by one certificate, or none be signed.
Every name from DIR or its lists is printed escaped (backslash, \\xNN,
\\u{N}): no control character of theirs reaches the terminal, nor does one
from a tool's message.

--rebuild, only after DIR passed with --key (status 0: the rebuild of a
folder that nothing authenticated proves nothing, and is not made), then:
  - reads the release's commit from DIR's source archive
    (quorvel-V.tar.xz, which must be there; git get-tar-commit-id), which
    this checkout must hold;
  - makes a git work tree of the commit;
  - compares DIR's build records (the .deb's .buildinfo, dpkg's, and the
    Windows and web downloads' .buildinfo) with this machine: each Debian
    package whose installed version differs from the recorded one, each
    one missing here, and Qt for Windows' cache key (the commit's
    tools/cross-qt.sh --key); a difference is a warning that explains a
    later byte difference, not a failure by itself;
  - rebuilds only the parts DIR has (the Debian package, the Windows
    downloads, the web zip), and first checks that this machine has what
    their builds need (tools/setup.sh --list): it installs nothing and runs
    no sudo; what is missing is named with the one command that would
    install it, and nothing is built (status 4, the work tree removed);
  - builds the parts in the work tree, each step's output in a log of its
    own;
  - compares the Windows program files (quorvel.exe, uninstall.exe) of the
    build, which are unsigned, with DIR's with their signatures removed
    (osslsigncode remove-signature; the build's padded and given its PE
    checksum as osslsigncode does when it signs), before any signature is
    attached: a program that differs is shown even though its signature
    would not attach;
  - with the whole release in DIR, assembles the rebuilt release with DIR's
    signatures attached (release.sh --from-builds --signatures-from DIR)
    and compares every file of DIR with it; with a part of it, compares
    the files that need no signature (the .deb, the source packages, the
    web zip, the source archive) with the build's, and the signed Windows
    downloads by their programs above;
  - for every file that differs, diffoscope's report (its first 200
    lines, the whole report's path printed);
  - on a failure keeps its work folder (the logs, the reports, the work
    tree) and prints where it is; on success removes it.

Result: one line a check on standard output; the last line the verdict,
"PASS: ...", "FAIL: ..." or "UNAUTHENTICATED: ...", naming the version,
the signing time of SHA256SUMS.asc where it was checked, and the count of
warnings (with --rebuild, then the rebuild's own verdict).
QUORVEL_VERIFY_TRACE=FILE in the environment: a line "unpack NAME" or
"parse NAME" appended to FILE just before a download is unpacked or parsed
(for the tests, which check that none is before its sha256 has matched).
Work files live in a folder of the system's temporary folder, removed at
the end unless a rebuild failed; nothing else is written (no GnuPG home is
made), and nothing is installed.
Exit status: 0 every check passed and every file is authenticated (the
lists by --key's signature, which covers every file they name), and with
--rebuild every file compared is the rebuilt one; 1 a check failed, or the
rebuild differs or fails; 2 wrong usage (--ca without --signer among them:
a CA alone pins nothing); 3 every check passed but nothing was
authenticated (no --key), and no rebuild was made; 4 --rebuild: this
machine lacks packages that the rebuild needs (named, with the command
that installs them): nothing was built.
"""

import argparse
import base64
import filecmp
import hashlib
import os
import re
import shlex
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unicodedata
import zipfile

MEMBER_CAP = 128 << 20  # one program file unpacked: the program is ~22 MB
TOTAL_CAP = 384 << 20  # all of them in one run
SYSTEM_CA = "/etc/ssl/certs/ca-certificates.crt"
V = r"(?P<v>[0-9][0-9A-Za-z.+~]*?)"
# The Debian package's files carry its Debian revision after the version
# (quorvel_1.0.0-1_amd64.deb); its upstream tarball does not.
REVISION = r"-[0-9A-Za-z.+~]+"
TOP_VERSIONED = [re.compile(p) for p in (
    rf"quorvel-{V}\.tar\.xz",
    rf"quorvel-{V}-[A-Za-z0-9].*",
    rf"quorvel_{V}\.orig\.tar\.xz",
    rf"quorvel_{V}{REVISION}(?:_[a-z0-9]+\.(?:deb|buildinfo)|\.dsc|\.debian\.tar\.xz)",
)]
UNPACKED = re.compile(rf"quorvel-{V}-(?:windows-x64|windows-x64-setup|web)|quorvel_{V.replace('<v>', '<w>')}{REVISION}_[a-z0-9]+")
LISTS = ("SHA256SUMS", "SHA256SUMS.asc")
GOOD_OPENPGP_HASHES = {8: "SHA256", 9: "SHA384", 10: "SHA512", 11: "SHA224", 12: "SHA3-256", 14: "SHA3-512"}


def esc(text):
    """TEXT (a name from outside) as printable text: backslash doubled,
    control, format and unassigned characters and undecodable bytes as
    \\xNN or \\u{N}."""
    out = []
    for ch in text:
        code = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif 0xDC80 <= code <= 0xDCFF:  # a byte that is not UTF-8 (surrogateescape)
            out.append(f"\\x{code - 0xDC00:02x}")
        elif unicodedata.category(ch) in ("Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp"):
            out.append(f"\\x{code:02x}" if code < 0x100 else f"\\u{{{code:x}}}")
        else:
            out.append(ch)
    return "".join(out)


def clean(text):
    """TEXT (a tool's message, or a line made of escaped names) with any
    character that could steer a terminal escaped; backslashes kept."""
    return "".join(c if c == "\\" else esc(c) for c in text)


def name_fault(name):
    """Why NAME (from a list) is not a plain relative name, or None."""
    if not name:
        return "an empty name"
    if any(unicodedata.category(c) in ("Cc", "Cf", "Cs", "Zl", "Zp") for c in name):
        return "a control character in the name"
    if "\\" in name:
        return "a backslash in the name"
    if name.startswith("/"):
        return "an absolute name"
    for part in name.split("/"):
        if part in ("", ".", ".."):
            return f"a \"{part}\" part in the name" if part else "an empty part in the name"
    return None


class Verifier:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.top = args.dir
        self.failures = 0
        self.warnings = 0
        self.version = None
        self.signed_at = None
        self.unpacked_bytes = 0
        self.signed_programs = 0
        self.release_files = 0
        self.trace = os.environ.get("QUORVEL_VERIFY_TRACE")

    # Output.
    def say(self, line):
        print(clean(line), flush=True)

    def ok(self, line):
        self.say(f"OK: {line}")

    def fail(self, line):
        self.failures += 1
        self.say(f"FAIL: {line}")

    def warn(self, line):
        self.warnings += 1
        self.say(f"WARNING: {line}")

    def note(self, line):
        self.say(f"note: {line}")

    def tool_lines(self, text, pattern=None, limit=6):
        lines = [ln for ln in text.splitlines() if ln.strip() and (pattern is None or re.search(pattern, ln))]
        for line in lines[:limit]:
            self.say(f"  {line.strip()}")

    def tripwire(self, what, name):
        if self.trace:
            with open(self.trace, "a", encoding="utf-8") as trace:
                trace.write(f"{what} {esc(name)}\n")

    def run(self, *command, **kwargs):
        return subprocess.run(command, capture_output=True, text=True, errors="surrogateescape",
                              stdin=subprocess.DEVNULL, timeout=600, **kwargs)

    # DIR, as it is.
    def scan(self):
        """The regular files of DIR by relative name; any other kind of entry fails."""
        files = set()
        for root, dirs, names in os.walk(self.top, followlinks=False, onerror=self._walk_error):
            for entry in sorted(dirs) + sorted(names):
                path = os.path.join(root, entry)
                rel = os.path.relpath(path, self.top)
                mode = os.lstat(path).st_mode
                if stat.S_ISLNK(mode):
                    self.fail(f"{esc(rel)} is a symbolic link (to {esc(os.readlink(path))}): a release has none, and none is followed")
                elif stat.S_ISREG(mode):
                    files.add(rel)
                elif not stat.S_ISDIR(mode):
                    self.fail(f"{esc(rel)} is not a plain file nor a folder")
            dirs[:] = [d for d in dirs if not os.path.islink(os.path.join(root, d))]
        return files

    def _walk_error(self, error):
        self.fail(f"{esc(str(error.filename))} cannot be read: {error.strerror}")

    def open_file(self, rel):
        """REL inside DIR, opened without following a link on its way."""
        fd = os.open(self.top, os.O_RDONLY | os.O_DIRECTORY)
        try:
            parts = rel.split("/")
            for part in parts[:-1]:
                next_fd = os.open(part, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=fd)
                os.close(fd)
                fd = next_fd
            return os.fdopen(os.open(parts[-1], os.O_RDONLY | os.O_NOFOLLOW, dir_fd=fd), "rb")
        finally:
            os.close(fd)

    def sha256(self, rel):
        digest = hashlib.sha256()
        with self.open_file(rel) as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
        return digest.hexdigest()

    # The lists.
    def parse_list(self, rel, data):
        """LIST's entries {name: sha256}; each bad line fails, by number."""
        entries = {}
        if data and not data.endswith(b"\n"):
            self.fail(f"{rel}: its last line has no end")
        for number, raw in enumerate(data.split(b"\n")[:-1] if data.endswith(b"\n") else data.split(b"\n"), 1):
            where = f"{rel} line {number}"
            try:
                line = raw.decode("utf-8")
            except UnicodeDecodeError:
                self.fail(f"{where}: not UTF-8: {esc(raw.decode('utf-8', 'surrogateescape'))}")
                continue
            if line.startswith("\\"):
                self.fail(f"{where}: a backslash-escaped name (sha256sum's form for a name with a backslash or a newline): {esc(line)}")
                continue
            match = re.fullmatch(r"([0-9a-f]{64})  (.*)", line, re.S)
            if not match:
                self.fail(f"{where}: not \"SHA256  NAME\": {esc(line)}")
                continue
            digest, name = match.groups()
            fault = name_fault(name)
            if fault:
                self.fail(f"{where}: {fault}: {esc(name)}")
            elif name in entries:
                self.fail(f"{where}: {esc(name)} is named twice")
            else:
                entries[name] = digest
        return entries

    def read_list(self, rel):
        with self.open_file(rel) as f:
            return f.read(16 << 20)

    # The OpenPGP signature.
    def signature_packet(self, data):
        """The one OpenPGP signature packet of DATA (armoured or not): its
        creation time and hash algorithm, or a reason it is not one."""
        if data.lstrip().startswith(b"-----BEGIN PGP SIGNATURE-----"):
            data = dearmor(data, b"SIGNATURE")
            if data is None:
                return None, "its armour is not an OpenPGP signature's"
        packets = list(openpgp_packets(data))
        if not packets or None in packets:
            return None, "it is not a sequence of OpenPGP packets"
        if len(packets) != 1 or packets[0][0] != 2:
            return None, f"it holds {len(packets)} packets, where one signature is wanted"
        body = packets[0][1]
        if len(body) < 6 or body[0] not in (4, 5, 6):
            return None, "its signature packet is of an unknown version"
        hash_algo = body[3]
        width = 4 if body[0] == 6 else 2
        size = int.from_bytes(body[4:4 + width], "big")
        created = None
        sub = body[4 + width:4 + width + size]
        i = 0
        while i < len(sub):
            first = sub[i]
            if first < 192:
                length, i = first, i + 1
            elif first < 255:
                length, i = ((first - 192) << 8) + sub[i + 1] + 192, i + 2
            else:
                length, i = int.from_bytes(sub[i + 1:i + 5], "big"), i + 5
            if length and sub[i] & 0x7F == 2 and length == 5:
                created = int.from_bytes(sub[i + 1:i + 5], "big")
            i += length
        if hash_algo not in GOOD_OPENPGP_HASHES:
            return None, f"its hash algorithm ({hash_algo}) is not one of SHA-2 or SHA-3"
        if created is None:
            return None, "it carries no signing time"
        return (created, GOOD_OPENPGP_HASHES[hash_algo]), None

    def check_openpgp(self, key):
        """Whether SHA256SUMS.asc is a good signature of SHA256SUMS by KEY."""
        asc = os.path.join(self.top, "SHA256SUMS.asc")
        sums = os.path.join(self.top, "SHA256SUMS")
        with self.open_file("SHA256SUMS.asc") as f:
            packet, why = self.signature_packet(f.read(1 << 20))
        if why:
            self.fail(f"SHA256SUMS.asc: {why}")
            return False
        created, algo = packet
        if shutil.which("sqv"):
            tool = "sqv"
            result = self.run("sqv", "--keyring", key, asc, sums)
            good = result.returncode == 0
            signer = result.stdout.split()[0] if good and result.stdout.split() else "?"
            log = result.stderr
        else:
            tool = "gpgv"
            home = os.path.join(self.work, "gnupg")
            os.mkdir(home, 0o700)
            with open(key, "rb") as f:
                data = f.read()
            if data.lstrip().startswith(b"-----BEGIN PGP PUBLIC KEY BLOCK-----"):
                data = dearmor(data, b"PUBLIC KEY BLOCK") or b""
            keyring = os.path.join(self.work, "key.gpg")
            with open(keyring, "wb") as f:
                f.write(data)
            result = self.run("gpgv", "--homedir", home, "--status-fd", "1", "--keyring", keyring, asc, sums)
            valid = [ln.split() for ln in result.stdout.splitlines() if ln.startswith("[GNUPG:] VALIDSIG ")]
            good = result.returncode == 0 and len(valid) == 1
            signer = valid[0][-1] if good else "?"
            log = result.stderr
        if not good:
            self.tool_lines(log)
            self.fail(f"SHA256SUMS.asc is not a good signature of SHA256SUMS by the key in {esc(os.path.basename(key))} ({tool})")
            return False
        self.signed_at = time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime(created))
        self.ok(f"SHA256SUMS is signed by the OpenPGP key {esc(signer)}, {self.signed_at}, {algo} ({tool})")
        return True

    # The version.
    def find_version(self, sums, contents):
        versions = {}
        for name in sums:
            if "/" in name:
                continue
            for pattern in TOP_VERSIONED:
                match = pattern.fullmatch(name)
                if match:
                    versions.setdefault(match["v"], name)
                    break
        for name in contents:
            match = UNPACKED.fullmatch(name.split("/")[0])
            if match:
                versions.setdefault(match["v"] or match["w"], name)
        if len(versions) > 1:
            self.fail("the lists name more than one version: " + ", ".join(
                f"{esc(v)} ({esc(n)})" for v, n in sorted(versions.items())))
            return None
        if not versions:
            self.fail("SHA256SUMS names no file of a version (quorvel-VERSION...)")
            return None
        return next(iter(versions))

    # Unpacking, bounded.
    def take(self, what, stream, out, declared):
        """STREAM's bytes into OUT, within the caps; whether they fit."""
        limit = min(MEMBER_CAP, TOTAL_CAP - self.unpacked_bytes)
        if declared is not None and declared > limit:
            self.fail(f"{what}: {declared} bytes, more than the {limit} this check unpacks: not unpacked")
            return False
        if shutil.disk_usage(self.work).free < (declared or MEMBER_CAP) + (64 << 20):
            self.fail(f"{what}: no room to unpack it in {self.work}")
            return False
        written = 0
        with open(out, "wb") as f:
            for block in iter(lambda: stream.read(1 << 20), b""):
                written += len(block)
                if written > limit or (declared is not None and written > declared):
                    self.fail(f"{what}: more bytes than {'its listing says' if declared is not None else 'this check unpacks'}: not unpacked")
                    return False
                f.write(block)
        self.unpacked_bytes += written
        return True

    def from_zip(self, zip_name, member, out):
        """MEMBER of the zip ZIP_NAME (its sha256 matched) into OUT, or None."""
        self.tripwire("unpack", zip_name)
        what = f"{member} in {zip_name}"
        try:
            with self.open_file(zip_name) as f, zipfile.ZipFile(f) as archive:
                infos = [i for i in archive.infolist() if i.filename == member]
                if len(infos) != 1:
                    self.fail(f"{esc(zip_name)} holds {len(infos)} {esc(member)}, where one is wanted")
                    return None
                with archive.open(infos[0]) as stream:
                    return out if self.take(esc(what), stream, out, infos[0].file_size) else None
        except (zipfile.BadZipFile, OSError, EOFError, ValueError) as error:
            self.fail(f"{esc(zip_name)} does not unpack: {esc(str(error))}")
            return None

    def from_setup(self, setup, member, out):
        """MEMBER of the setup SETUP (its sha256 matched), by 7-Zip, into OUT, or None."""
        self.tripwire("unpack", setup)
        path = os.path.join(self.top, setup)
        listing = self.run("7z", "l", "-slt", "-ba", "--", path)
        entries, current = [], {}
        for line in listing.stdout.splitlines() + [""]:
            if not line.strip():
                if current:
                    entries.append(current)
                current = {}
            elif " = " in line:
                field, value = line.split(" = ", 1)
                current[field] = value
        found = [e for e in entries if e.get("Path") == member]
        if listing.returncode != 0 or len(found) != 1:
            self.fail(f"{esc(setup)} holds no {member} that 7-Zip can list")
            return None
        size = found[0].get("Size", "")
        declared = int(size) if size.isdigit() else None
        process = subprocess.Popen(["7z", "x", "-so", "-bso0", "-bsp0", "-bse0", "--", path, member],
                                   stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            fits = self.take(f"{member} in {esc(setup)}", process.stdout, out, declared)
        finally:
            process.stdout.close()
            if process.poll() is None:
                process.kill()
            status = process.wait(timeout=60)
        if fits and status != 0:
            self.fail(f"7-Zip cannot unpack {member} from {esc(setup)}")
            return None
        return out if fits else None

    # Authenticode.
    def authenticode(self, what, path):
        """The check of one Windows program file: (signed, leaf SHA-256) or None when it failed."""
        sig = os.path.join(self.work, "sig.der")
        if os.path.exists(sig):
            os.remove(sig)
        extracted = self.run("osslsigncode", "extract-signature", "-in", path, "-out", sig)
        if extracted.returncode != 0 or not os.path.exists(sig):
            return False, None
        ca = self.args.ca or SYSTEM_CA
        command = ["osslsigncode", "verify", "-CAfile", ca, "-in", path]
        if self.pin:
            command[2:2] = ["-require-leaf-hash", f"SHA256:{self.pin}"]
        result = self.run(*command)
        text = result.stdout + result.stderr
        digests = re.findall(r"Message digest algorithm\s*:\s*(\S+)", text)
        indexes = re.findall(r"^Signature Index:", text, re.M)
        leaf = self.leaf(sig, text)
        if len(indexes) != 1:
            self.fail(f"{what} carries {len(indexes)} Authenticode signatures, where one is wanted")
            return None
        if not digests or any(d.upper() != "SHA256" for d in digests):
            self.fail(f"{what}: its Authenticode digest is {'/'.join(digests) or 'unknown'}, where SHA256 is wanted")
            return None
        if self.pin and result.returncode != 0:
            self.tool_lines(text, r"(?i)error|mismatch|failed")
            self.fail(f"{what}: its Authenticode signature is not a good one by the signer {self.pin[:16]}... "
                      f"through {esc(os.path.basename(ca))} (its signer's SHA-256: {leaf or 'unknown'})")
            return None
        return True, leaf

    def leaf(self, sig, verify_text):
        """The SHA-256 of the signer's certificate in the signature SIG."""
        serial = re.search(r"Signer's certificate:.*?Serial\s*:\s*([0-9A-Fa-f]+)", verify_text, re.S)
        certs = self.run("openssl", "pkcs7", "-inform", "DER", "-in", sig, "-print_certs")
        if not serial or certs.returncode != 0:
            return None
        for pem in re.findall(r"-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----", certs.stdout, re.S):
            got = subprocess.run(["openssl", "x509", "-noout", "-serial"], input=pem,
                                 capture_output=True, text=True, timeout=60)
            if got.stdout.strip().upper() == f"SERIAL={serial.group(1).upper()}":
                return pem_fingerprint(pem)
        return None

    def unchecked(self):
        """The version that the list not authenticated names, for the
        verdict; none of its files is read."""
        names = {n: "" for n in self.parse_list("SHA256SUMS", self.read_list("SHA256SUMS"))}
        self.version = self.find_version(names, {})
        self.unauthenticated_version = True

    # The whole check.
    def check(self):
        files = self.scan()
        if "SHA256SUMS" not in files:
            self.fail(f"no SHA256SUMS in {esc(self.top)}: it is the list every check starts from")
            return
        # 1. The signature of the list.
        authenticated = False
        if self.args.key:
            if "SHA256SUMS.asc" not in files:
                self.fail("no SHA256SUMS.asc: with --key, the list must be signed")
                return self.unchecked()
            if not self.check_openpgp(self.args.key):
                return self.unchecked()
            authenticated = True
        elif "SHA256SUMS.asc" in files:
            keys = sorted(n for n in files if "/" not in n and re.fullmatch(r"quorvel-.*-signing-key\.asc", n))
            if keys:
                self.note(f"no --key: the key that came with the files, {esc(keys[0])}, is used; it proves nothing "
                          f"alone: compare the fingerprint below with the publisher's, and give it with --key")
                if not self.check_openpgp(os.path.join(self.top, keys[0])):
                    return self.unchecked()
        else:
            self.note("no SHA256SUMS.asc: the files are checked against SHA256SUMS, which proves only that they match the list beside them")
        self.authenticated = authenticated

        # 2. The lists' lines, the version.
        sums = self.parse_list("SHA256SUMS", self.read_list("SHA256SUMS"))
        contents = {}
        if "SHA256SUMS-contents" in files:
            if "SHA256SUMS-contents" not in sums:
                self.fail("SHA256SUMS-contents is there, but SHA256SUMS does not name it")
            elif self.sha256("SHA256SUMS-contents") != sums["SHA256SUMS-contents"]:
                self.fail("SHA256SUMS-contents: its sha256 is not the one in SHA256SUMS: its files are not checked")
            else:
                contents = self.parse_list("SHA256SUMS-contents", self.read_list("SHA256SUMS-contents"))
                for name in list(contents):
                    if not UNPACKED.fullmatch(name.split("/")[0]) or "/" not in name:
                        self.fail(f"SHA256SUMS-contents names {esc(name)}, which is in no download's folder")
                        del contents[name]
        self.version = self.find_version(sums, contents)
        if self.version and self.args.version and self.args.version != self.version:
            self.fail(f"the lists are of version {esc(self.version)}, not of {esc(self.args.version)} (--version)")
        folder = re.fullmatch(r"quorvel-(.+)", os.path.basename(self.top))
        if self.version and folder and folder.group(1) != self.version:
            self.warn(f"the folder is called {esc(os.path.basename(self.top))}, but its lists are of version {esc(self.version)}")

        # 3. Each file of DIR, against the lists.
        good = set()
        release_files = 0
        signing_key = f"quorvel-{self.version}-signing-key.asc"
        for name in sorted(files):
            first = name.split("/")[0]
            if name in LISTS:
                continue
            if name in sums:
                if self.sha256(name) == sums[name]:
                    good.add(name)
                    if name not in ("SHA256SUMS-contents", signing_key):
                        release_files += 1
                    self.ok(esc(name))
                else:
                    self.fail(f"{esc(name)}: its sha256 is not the one in SHA256SUMS")
            elif "/" in name and UNPACKED.fullmatch(first):
                if name not in contents:
                    why = "does not name it" if contents else "is not there to name it, or did not match"
                    self.fail(f"{esc(name)} is in the folder of a download, but SHA256SUMS-contents {why}")
                elif self.sha256(name) == contents[name]:
                    good.add(name)
                    release_files += 1
                    self.ok(esc(name))
                else:
                    self.fail(f"{esc(name)}: its sha256 is not the one in SHA256SUMS-contents")
            else:
                self.warn(f"{esc(name)} is not a file of this release: left alone")
        if release_files == 0:
            self.fail(f"{esc(self.top)} holds no file of the release that the lists name (the lists and the key are not)")
        self.release_files = release_files

        # 4. The source package, of the .dsc whose sha256 matched.
        for name in sorted(good):
            if name.endswith(".dsc"):
                self.source_package(name, good)

        # 5. Authenticode, of the Windows files whose sha256 matched.
        if self.version:
            self.windows(good, contents)

    def source_package(self, dsc, good):
        """The .dsc DSC names its files with their sizes and digests, checked by dscverify."""
        if not shutil.which("dscverify"):
            self.note(f"dscverify is missing: {esc(dsc)}'s own list of its files is not checked (devscripts)")
            return
        with self.open_file(dsc) as f:
            text = f.read(1 << 20).decode("utf-8", "replace")
        named = set(re.findall(r"^ [0-9a-f]{64} [0-9]+ (\S+)$", text, re.M))
        folder = os.path.dirname(dsc)
        if not named or any(name_fault(n) or "/" in n or os.path.join(folder, n) not in good for n in named):
            self.note(f"{esc(dsc)}: not all of the files it names are here, with their sha256 matched: not given to dscverify")
            return
        result = self.run("dscverify", "--no-sig-check", "--", os.path.join(self.top, dsc))
        if result.returncode != 0:
            self.tool_lines(result.stdout + result.stderr)
            self.fail(f"{esc(dsc)}: its files are not the ones it names (dscverify)")
        else:
            self.ok(f"{esc(dsc)}: each of its files is there, of its size and digests (dscverify)")

    def windows(self, good, contents):
        v = self.version
        setup, winzip = f"quorvel-{v}-windows-x64-setup.exe", f"quorvel-{v}-windows-x64.zip"
        targets = []  # (what, path, contents name or None)
        unpack = os.path.join(self.work, "unpacked")
        os.makedirs(unpack, exist_ok=True)
        have_tools = shutil.which("osslsigncode") and shutil.which("7z") and shutil.which("openssl")
        wanted = any(n in good for n in (setup, winzip)) or any(
            n.rsplit("/", 1)[-1] in ("quorvel.exe", "uninstall.exe") and "windows" in n.split("/")[0] for n in good)
        if not wanted:
            return
        if not have_tools:
            (self.fail if self.pin else self.note)("osslsigncode, 7z or openssl is missing: the Authenticode signatures are not checked (tools/setup.sh --windows)")
            return
        if setup in good:
            targets.append((setup, os.path.join(self.top, setup), None))
            self.tripwire("parse", setup)
            for inner in ("quorvel.exe", "uninstall.exe"):
                out = self.from_setup(setup, inner, os.path.join(unpack, f"setup-{inner}"))
                if out:
                    targets.append((f"{inner} in {setup}", out, f"quorvel-{v}-windows-x64-setup/{inner}"))
        if winzip in good:
            member = f"quorvel-{v}-windows-x64/quorvel.exe"
            out = self.from_zip(winzip, member, os.path.join(unpack, "zip-quorvel.exe"))
            if out:
                targets.append((f"quorvel.exe in {winzip}", out, member))
        for name in sorted(good):
            if name.rsplit("/", 1)[-1] in ("quorvel.exe", "uninstall.exe") and "windows" in name.split("/")[0]:
                targets.append((name, os.path.join(self.top, name), None))
        signers = {}
        for what, path, listed in targets:
            if listed and listed in contents:
                if file_sha256(path) != contents[listed]:
                    self.fail(f"{esc(what)}: its sha256 is not the one in SHA256SUMS-contents")
                    continue
            self.tripwire("parse", what)
            outcome = self.authenticode(esc(what), path)
            if outcome is None:
                continue
            signed, leaf = outcome
            if not signed:
                if self.pin:
                    self.fail(f"{esc(what)} carries no Authenticode signature")
                else:
                    self.note(f"{esc(what)} carries no Authenticode signature")
                signers.setdefault("unsigned", []).append(what)
                continue
            signers.setdefault(leaf or "unknown", []).append(what)
            if self.pin:
                self.signed_programs += 1
                self.ok(f"{esc(what)}: Authenticode SHA-256 signature by the signer {self.pin[:16]}..., "
                        f"through {esc(os.path.basename(self.args.ca or SYSTEM_CA))}")
            else:
                self.note(f"{esc(what)}: signed by the certificate of SHA-256 {leaf}; not checked against a signer (no --signer)")
        if len(signers) > 1:
            self.fail("the Windows files are not of one signer: " + "; ".join(
                f"{k}: {', '.join(esc(w) for w in ws)}" for k, ws in sorted(signers.items())))

    def verdict(self):
        v = f"quorvel {esc(self.version)}" if self.version else "a release of no version known"
        if self.version and getattr(self, "unauthenticated_version", False):
            v += " (as the list not authenticated names it)"
        warnings = f"{self.warnings} warning(s)"
        where = esc(self.top)
        if self.failures:
            return 1, f"FAIL: {v} in {where}: {self.failures} check(s) failed, {warnings}"
        if getattr(self, "authenticated", False):
            return 0, (f"PASS: {v}, SHA256SUMS signed {self.signed_at}: {self.release_files} file(s) of the release "
                       f"checked and authenticated in {where}, {warnings}")
        what = ("only the Windows program files were authenticated, by their Authenticode signatures"
                if self.signed_programs else "nothing was authenticated")
        return 3, (f"UNAUTHENTICATED: {v}, as a list not authenticated names it: {self.release_files} file(s) matched "
                   f"the lists in {where}, but {what} (no --key: give the publisher's), {warnings}")


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def dearmor(data, kind):
    """The bytes of the OpenPGP armour blocks of KIND in DATA, or None."""
    blocks = re.findall(rb"-----BEGIN PGP " + kind + rb"-----\r?\n(.*?)-----END PGP " + kind + rb"-----", data, re.S)
    if not blocks:
        return None
    out = b""
    for block in blocks:
        head, sep, body = block.partition(b"\n\n") if b"\n\n" in block else (b"", b"", block)
        if not sep and b":" in block.split(b"\n", 1)[0]:
            return None
        lines = [ln.strip() for ln in body.splitlines() if ln.strip() and not ln.startswith(b"=")]
        try:
            out += base64.b64decode(b"".join(lines), validate=True)
        except ValueError:
            return None
    return out


def openpgp_packets(data):
    """(tag, body) of each OpenPGP packet of DATA; None for a broken one."""
    i = 0
    while i < len(data):
        first = data[i]
        if not first & 0x80:
            yield None
            return
        if first & 0x40:  # the new format
            tag = first & 0x3F
            if i + 1 >= len(data):
                yield None
                return
            o = data[i + 1]
            if o < 192:
                length, i = o, i + 2
            elif o < 224 and i + 2 < len(data):
                length, i = ((o - 192) << 8) + data[i + 2] + 192, i + 3
            elif o == 255:
                length, i = int.from_bytes(data[i + 2:i + 6], "big"), i + 6
            else:  # partial lengths: not in a signature
                yield None
                return
        else:
            tag, kind = (first >> 2) & 0x0F, first & 3
            if kind == 3:
                yield None
                return
            width = (1, 2, 4)[kind]
            length, i = int.from_bytes(data[i + 1:i + 1 + width], "big"), i + 1 + width
        if i + length > len(data):
            yield None
            return
        yield tag, data[i:i + length]
        i += length


def pem_fingerprint(pem):
    body = "".join(ln for ln in pem.splitlines() if ln and not ln.startswith("-----"))
    return hashlib.sha256(base64.b64decode(body)).hexdigest().upper()


def signer_pin(value):
    """--signer's certificate (PEM or DER) or fingerprint as upper-case hex, or None."""
    hexed = value.replace(":", "")
    if re.fullmatch(r"[0-9A-Fa-f]{64}", hexed) and not os.path.exists(value):
        return hexed.upper()
    try:
        with open(value, "rb") as f:
            data = f.read(1 << 20)
    except OSError:
        return None
    pems = re.findall(rb"-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----", data, re.S)
    if len(pems) == 1:
        return pem_fingerprint(pems[0].decode("ascii"))
    if pems:
        return None
    return hashlib.sha256(data).hexdigest().upper() if data[:1] == b"\x30" else None


# The rebuild.
TOP = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
MISSING_PACKAGES = 4
REPORT_LINES = 200


class Rebuild:
    """The rebuild of the release in DIR (checked and authenticated), in the
    work folder WORK: its logs in WORK/logs, diffoscope's reports in
    WORK/reports, the work tree of the commit in WORK/quorvel."""

    def __init__(self, args, version, signed_at, work):
        self.args, self.version, self.signed_at, self.work = args, version, signed_at, work
        self.dir = args.dir
        self.clone = os.path.join(work, "quorvel")
        self.logs = os.path.join(work, "logs")
        self.reports = os.path.join(work, "reports")
        os.makedirs(self.logs)
        os.makedirs(self.reports)
        self.ci = bool(os.environ.get("CI"))
        self.preset = {"debian": "ci", "windows": "windows-ci", "web": "web-ci"} if self.ci else \
            {"debian": "release", "windows": "windows", "web": "web"}
        self.files = sorted(self.listed_files())
        self.parts = self.parts_in()
        self.worktree_made = False

    def say(self, line):
        print(clean(line), flush=True)

    def listed_files(self):
        """The files of DIR's top and of its folders that SHA256SUMS names
        (all checked already): what the rebuild is compared with."""
        with open(os.path.join(self.dir, "SHA256SUMS"), "rb") as f:
            lines = f.read().decode("utf-8").splitlines()
        names = [ln.split("  ", 1)[1] for ln in lines if "  " in ln]
        return [n for n in names if os.path.isfile(os.path.join(self.dir, n))] + \
            [n for n in LISTS if os.path.isfile(os.path.join(self.dir, n))]

    def parts_in(self):
        """Which of the three builds DIR has a download of."""
        v = self.version
        parts = []
        if any(re.fullmatch(rf"quorvel_{re.escape(v)}{REVISION}_[a-z0-9]+\.deb|quorvel_{re.escape(v)}.*\.dsc", n) for n in self.files):
            parts.append("debian")
        if any(n in self.files for n in (f"quorvel-{v}-windows-x64-setup.exe", f"quorvel-{v}-windows-x64.zip")):
            parts.append("windows")
        if f"quorvel-{v}-web.zip" in self.files:
            parts.append("web")
        return parts

    def whole(self):
        return self.parts == ["debian", "windows", "web"]

    # What this machine must have.
    def commit(self):
        """The commit of DIR's source archive, which this checkout must hold; None after saying why not."""
        archive = os.path.join(self.dir, f"quorvel-{self.version}.tar.xz")
        if not os.path.isfile(archive):
            self.say(f"FAIL: --rebuild needs the release's source archive, quorvel-{esc(self.version)}.tar.xz, in the folder")
            return None
        # git get-tar-commit-id reads the first header alone: xz meets a closed pipe.
        xz = subprocess.Popen(["xz", "-dc", archive], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        # From "/": Debian 12's git get-tar-commit-id fails in a folder whose
        # path has 128 bytes or more (a stale ERANGE from getcwd).
        got = subprocess.run(["git", "get-tar-commit-id"], stdin=xz.stdout, capture_output=True, text=True,
                             timeout=120, cwd="/")
        xz.stdout.close()
        xz.kill()
        xz.wait(timeout=60)
        commit = got.stdout.strip()
        if not re.fullmatch(r"[0-9a-f]{40}", commit):
            self.say(f"FAIL: quorvel-{esc(self.version)}.tar.xz names no commit (it is not git archive's)")
            return None
        if subprocess.run(["git", "-C", TOP, "cat-file", "-e", f"{commit}^{{commit}}"],
                          capture_output=True, timeout=60).returncode != 0:
            self.say(f"FAIL: this checkout lacks the release's commit {commit}: fetch it first")
            return None
        return commit

    def missing_packages(self):
        """What the builds of the parts need and this machine lacks, said with
        the one command that installs it; whether anything is missing."""
        flags = [f"--{p}" for p in self.parts if p != "debian"]
        listed = subprocess.run([os.path.join(TOP, "tools", "setup.sh"), "--list", *flags],
                                capture_output=True, text=True, timeout=60, check=True).stdout.split()
        wanted = [p for p in listed if p != "deb-src"]
        installed = installed_versions(wanted)
        missing = [p for p in wanted if p not in installed]
        sources = "deb-src" in listed and not subprocess.run(
            ["apt-get", "indextargets", "Identifier: Sources"], capture_output=True, text=True, timeout=60).stdout.strip()
        if not missing and not sources:
            self.say(f"OK: this machine has every package that the rebuild of the {', '.join(self.parts)} part(s) needs "
                     f"(tools/setup.sh --list {' '.join(flags)})".rstrip())
            return False
        if missing:
            self.say(f"FAIL: the rebuild needs these Debian packages, which are not installed: {' '.join(missing)}")
        if sources:
            self.say("FAIL: the rebuild needs a deb-src entry in apt's sources (Qt for Windows is built from Debian's qt6-base source)")
        self.say("This check installs nothing. To install what is missing, run:")
        if sources:
            self.say(f"  tools/setup.sh {' '.join(flags)}".rstrip())
        else:
            self.say(f"  sudo apt-get install --no-install-recommends {' '.join(missing)}")
        return True

    def compare_records(self):
        """DIR's build records against this machine: each package whose
        version differs or that is missing, and Qt for Windows' cache key.
        Warnings alone; the count of differences."""
        records = [n for n in self.files if "/" not in n and n.endswith(".buildinfo")]
        if not records:
            self.say("note: the folder holds no build record (.buildinfo): the versions of the publisher's packages are not known")
            return 0
        from debian import deb822  # python3-debian (tools/setup.sh)
        differences = 0
        for name in records:
            with open(os.path.join(self.dir, name), encoding="utf-8") as f:
                record = deb822.Deb822(f)
            recorded = {}
            for entry in record.get("Installed-Build-Depends", "").split(","):
                match = re.fullmatch(r"\s*([a-z0-9][a-z0-9+.-]*)(?::[a-z0-9-]+)?\s*\(=\s*([^)\s]+)\s*\)\s*", entry)
                if match:
                    recorded[match[1]] = match[2]
            here = installed_versions(sorted(recorded))
            differ = [(p, v, here[p]) for p, v in sorted(recorded.items()) if p in here and here[p] != v]
            absent = [p for p in sorted(recorded) if p not in here]
            for package, theirs, ours in differ:
                self.say(f"WARNING: {esc(name)}: {package} was {theirs} in the publisher's build, is {ours} here")
            for package in absent:
                self.say(f"WARNING: {esc(name)}: {package} {recorded[package]} was in the publisher's build, is not installed here")
            key = record.get("Qt-Cache-Key")
            if key:
                ours = self.qt_cache_key()
                if ours != key:
                    differ.append(("Qt", key, ours))
                    self.say(f"WARNING: {esc(name)}: Qt for Windows was {esc(key)} in the publisher's build, is {ours or 'unknown'} here")
            if not differ and not absent:
                self.say(f"OK: {esc(name)}: the {len(recorded)} recorded package versions{' and Qt' if key else ''} are this machine's")
            differences += len(differ) + len(absent)
        if differences:
            self.say(f"note: {differences} difference(s) between the publisher's build and this machine: not a failure by "
                     f"itself, but where a rebuilt file differs below, these are where to look first")
        return differences

    def qt_cache_key(self):
        """The Qt folder tools/cross-qt.sh of the commit would use here (this checkout's, where the commit's cannot say)."""
        for top in (self.clone, TOP):
            got = subprocess.run([os.path.join(top, "tools", "cross-qt.sh"), "--key", "windows"],
                                 capture_output=True, text=True, timeout=60)
            if got.returncode == 0 and re.fullmatch(r"qt-\S+", got.stdout.strip()):
                return got.stdout.strip()
        return None

    # The builds.
    def make_worktree(self, commit):
        self.say(f"== rebuilding the {', '.join(self.parts)} part(s) of commit {commit[:12]} in a work tree of it, {self.clone}")
        subprocess.run(["git", "-C", TOP, "worktree", "add", "-q", "--detach", self.clone, commit], check=True, timeout=300)
        self.worktree_made = True

    def step(self, name, command):
        """One build step (a shell command, in the work tree), its output in its own log; whether it passed."""
        log = os.path.join(self.logs, re.sub(r"[^a-z0-9]+", "-", name.lower()).strip("-") + ".log")
        self.say(f"== {name} (log: {log})")
        status = subprocess.run([sys.executable, os.path.join(TOP, "tools", "progress.py"), "--log", log,
                                 f"rebuild: {name}", "sh", "-c", command], cwd=self.clone,
                                stdin=subprocess.DEVNULL, stderr=subprocess.STDOUT).returncode
        if status != 0:
            self.say(f"FAIL: the rebuild's step \"{name}\" failed with status {status} (log: {log})")
        return status == 0

    def build(self):
        p = self.preset
        steps = {
            "debian": ("the Debian package", self.debian_package_build()),
            "windows": ("the Windows downloads",
                        f"export QUORVEL_QT_WINDOWS=$(tools/cross-qt.sh windows | tail -n 1) && "
                        f"cmake --preset {p['windows']} -DQUORVEL_BUILD_TESTS=OFF && "
                        f"cmake --build --preset {p['windows']} --target windows_packages"),
            "web": ("the web zip", f"cmake --preset {p['web']} -DQUORVEL_BUILD_TESTS=OFF && cmake --build --preset {p['web']}"),
        }
        return all(self.step(*steps[part]) for part in self.parts)

    def debian_package_build(self):
        """The one place that builds the Debian package: the preset built
        first (the package's bill of materials is the preset's), then
        packaging/build-deb.sh, with the maintainer that the published .dsc
        names, into the folder where the release program takes it."""
        p = self.preset["debian"]
        maintainer = ""
        for name in sorted(os.listdir(self.dir)):
            if re.fullmatch(r"quorvel_[^/]*\.dsc", name):
                from debian import deb822  # python3-debian (tools/setup.sh)
                with open(os.path.join(self.dir, name), encoding="utf-8") as stream:
                    named = deb822.Dsc(stream).get("Maintainer")
                if named:
                    maintainer = f"--maintainer {shlex.quote(named)} "
                break
        return (f"cmake --preset {p} && cmake --build --preset {p} && "
                f"packaging/build-deb.sh {maintainer}build/{p}/tests/package/debs")

    def assemble_release(self):
        """The one call of the release program (./release.sh, the one
        command that makes a release in every commit): the rebuilt folder
        with DIR's signatures attached, or None (its own check's failure
        leaves it as .rejected, which is still compared)."""
        command = ["./release.sh", "--from-builds", "--signatures-from", self.dir]
        if self.args.ca:
            command += ["--ca", self.args.ca]
        # The rebuild's own check pins the signer that the published
        # signatures name; that they are the publisher's was proved above.
        if not os.path.isdir(os.path.join(self.dir, "third-party-source")):
            command.append("--without-third-party-source")
        made = self.step("the release, with the published signatures attached", shlex.join(command))
        rebuilt = os.path.join(self.clone, "dist", f"quorvel-{self.version}")
        if not made and os.path.isdir(rebuilt + ".rejected"):
            rebuilt += ".rejected"
        return (rebuilt if os.path.isdir(rebuilt) else None), made

    # The comparisons.
    def windows_programs(self):
        """(what, published with its signature removed, rebuilt unsigned and
        padded as a signed file is) for each Windows program file of DIR's
        Windows downloads."""
        v = self.version
        build = os.path.join(self.clone, "build", self.preset["windows"])
        out = os.path.join(self.work, "programs")
        os.makedirs(out, exist_ok=True)
        pairs = []
        setup, winzip = f"quorvel-{v}-windows-x64-setup.exe", f"quorvel-{v}-windows-x64.zip"
        if winzip in self.files:
            member = f"quorvel-{v}-windows-x64/quorvel.exe"
            published = os.path.join(out, "zip-quorvel.exe.published")
            with zipfile.ZipFile(os.path.join(self.dir, winzip)) as archive, archive.open(member) as src, \
                    open(published, "wb") as dst:
                shutil.copyfileobj(src, dst)
            pairs.append((f"quorvel.exe in {winzip}", published, os.path.join(build, member)))
        if setup in self.files:
            for side, path in (("published", os.path.join(self.dir, setup)), ("rebuilt", os.path.join(build, setup))):
                subprocess.run(["7z", "x", "-y", "-bso0", "-bsp0", f"-o{out}/setup-{side}", "--", path,
                                "quorvel.exe", "uninstall.exe"], check=False, capture_output=True, timeout=600)
            for inner in ("quorvel.exe", "uninstall.exe"):
                shutil.move(os.path.join(out, "setup-published", inner), os.path.join(out, f"setup-{inner}.published"))
                pairs.append((f"{inner} in {setup}", os.path.join(out, f"setup-{inner}.published"),
                              os.path.join(out, "setup-rebuilt", inner)))
        compared = []
        for what, published, rebuilt in pairs:
            stripped = published[:-len(".published")] + ".unsigned"
            subprocess.run(["osslsigncode", "remove-signature", "-in", published, "-out", stripped],
                           capture_output=True, timeout=600)
            padded = published[:-len(".published")] + ".rebuilt"
            if os.path.isfile(rebuilt):
                with open(rebuilt, "rb") as f, open(padded, "wb") as g:
                    g.write(as_signed_pe(f.read()))
            compared.append((what + " (its signature removed)", stripped, padded))
        return compared

    def same(self, what, published, rebuilt):
        """Whether the two files are the same bytes; where not, diffoscope's report."""
        if not os.path.isfile(rebuilt):
            self.say(f"DIFFERS: {esc(what)}: the rebuild made no such file")
            return False
        if not os.path.isfile(published):
            self.say(f"DIFFERS: {esc(what)}: the published file could not be taken out of its download")
            return False
        if filecmp.cmp(published, rebuilt, shallow=False):
            self.say(f"SAME: {esc(what)}")
            return True
        report = os.path.join(self.reports, re.sub(r"[^A-Za-z0-9._-]+", "_", what) + ".txt")
        self.say(f"DIFFERS: {esc(what)}: diffoscope's report (its first {REPORT_LINES} lines; the whole: {report})")
        try:
            # objdump's listing of a 20 MB program takes long and can hide the
            # change past its limits: the bytes themselves show it.
            subprocess.run(["diffoscope", "--exclude-command", "^objdump", "--text", report, published, rebuilt],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
        except subprocess.TimeoutExpired:
            self.say("  (diffoscope took more than 10 minutes: its report is cut short)")
        try:
            with open(report, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f):
                    if number == REPORT_LINES:
                        self.say(f"  ... (the rest in {report})")
                        break
                    self.say("  " + line.rstrip("\n"))
        except OSError:
            self.say(f"  (diffoscope made no report: cmp says {esc(cmp_first(published, rebuilt))})")
        return False

    def direct_files(self):
        """(name, rebuilt path) of DIR's files that a part's build makes as they
        are published, with no signature: for a part of a release. The
        build records are the publisher's machine's, compared above, not
        rebuilt."""
        v = self.version
        def build(part, *rest):
            return os.path.join(self.clone, "build", self.preset[part], *rest)
        pairs = []
        for name in self.files:
            if "/" in name:
                continue
            if "debian" in self.parts and re.fullmatch(rf"quorvel_{re.escape(v)}.*\.(?:deb|dsc|tar\.xz)", name):
                pairs.append((name, build("debian", "tests", "package", "debs", name)))
            elif "web" in self.parts and name == f"quorvel-{v}-web.zip":
                pairs.append((name, build("web", name)))
        return pairs

    def source_archive(self):
        """The source archive of the work tree's commit, made again."""
        out = os.path.join(self.work, f"quorvel-{self.version}.tar.xz")
        subprocess.run(["release/source-archive.sh", "HEAD", out], cwd=self.clone, timeout=600, check=False)
        return out

    def run(self):
        """The rebuild, top to bottom; the exit status."""
        commit = self.commit()
        if not commit:
            return 1
        if not self.parts:
            self.say("FAIL: the folder holds no download to rebuild (the Debian package, the Windows or the web zip)")
            return 1
        self.make_worktree(commit)
        self.compare_records()
        if self.missing_packages():
            self.say(f"FAIL: quorvel {esc(self.version)}: not rebuilt: this machine lacks what the rebuild needs (above); nothing was built or installed")
            return MISSING_PACKAGES
        started = time.monotonic()
        if not self.build():
            self.say(f"FAIL: quorvel {esc(self.version)}: the rebuild failed (above); its logs are kept")
            return 1
        self.say(f"== built in {time.monotonic() - started:.0f} s")
        differ = []
        if "windows" in self.parts:
            self.say("== the Windows programs, before any signature is attached")
            differ += [what for what, a, b in self.windows_programs() if not self.same(what, a, b)]
        assembled = True
        if self.whole():
            rebuilt, assembled = self.assemble_release()
            if rebuilt is None:
                why = (": the Windows programs differ (above), so the published signatures do not attach" if differ
                       else " (its log above)")
                self.say(f"FAIL: quorvel {esc(self.version)}: the release program made no rebuilt folder{why}" +
                         (f"; the rebuild differs in: {', '.join(esc(d) for d in differ)}" if differ else ""))
                return 1
            self.say(f"== the rebuilt files in {rebuilt} against those in {esc(self.dir)}")
            pairs = [(name, os.path.join(rebuilt, name)) for name in self.files]
        else:
            self.say(f"== the files of the folder that need no signature, against the build's (the folder holds the "
                     f"{', '.join(self.parts)} part(s): the signed Windows downloads are compared by their programs above)")
            pairs = self.direct_files() + [(f"quorvel-{self.version}.tar.xz", self.source_archive())]
        differ += [name for name, rebuilt in pairs if not self.same(name, os.path.join(self.dir, name), rebuilt)]
        v = f"quorvel {esc(self.version)}, SHA256SUMS signed {self.signed_at}"
        if differ:
            self.say(f"FAIL: {v}: the rebuild differs in: {', '.join(esc(d) for d in differ)} (diffoscope's reports above)")
            return 1
        if not assembled:
            self.say(f"FAIL: {v}: the rebuilt release did not pass its own check (above)")
            return 1
        if self.whole():
            self.say(f"PASS: {v}: the rebuilt release is the folder, every file byte for byte, SHA256SUMS and its signature included")
        else:
            self.say(f"PASS: {v}: every file of the {', '.join(self.parts)} part(s) in the folder is the rebuilt one, byte for byte "
                     f"(the signed Windows downloads by their programs, with their signatures removed)")
        return 0

    def remove(self):
        if self.worktree_made:
            subprocess.run(["git", "-C", TOP, "worktree", "remove", "--force", self.clone], capture_output=True, timeout=300)
            subprocess.run(["git", "-C", TOP, "worktree", "prune"], capture_output=True, timeout=300)


def installed_versions(packages):
    """{package: version} of those of PACKAGES installed here (dpkg-query)."""
    if not packages:
        return {}
    got = subprocess.run(["dpkg-query", "-W", "-f", "${Package}\t${Status}\t${Version}\n", "--", *packages],
                         capture_output=True, text=True, timeout=120)
    found = {}
    for line in got.stdout.splitlines():
        fields = line.split("\t")
        if len(fields) == 3 and fields[1].endswith(" installed") and fields[1].startswith("install ok"):
            found[fields[0]] = fields[2]
    return found


def as_signed_pe(data):
    """DATA, a PE file, as osslsigncode leaves it once a signature is
    removed: padded with zeros to 8 bytes, its PE checksum made again."""
    data = bytearray(data) + b"\0" * (-len(data) % 8)
    if len(data) < 0x40 or data[:2] != b"MZ":
        return bytes(data)
    at = int.from_bytes(data[0x3C:0x40], "little") + 24 + 64  # the optional header's CheckSum
    if at + 4 > len(data):
        return bytes(data)
    data[at:at + 4] = b"\0\0\0\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    data[at:at + 4] = ((total + len(data)) & 0xFFFFFFFF).to_bytes(4, "little")
    return bytes(data)


def cmp_first(a, b):
    got = subprocess.run(["cmp", "--", a, b], capture_output=True, text=True, timeout=600)
    return (got.stdout + got.stderr).strip()


def parse_args():
    parser = argparse.ArgumentParser(prog="release/verify.py", description="Checks the files of one Quorvel release, and rebuilds them.")
    parser.add_argument("--key")
    parser.add_argument("--signer")
    parser.add_argument("--ca")
    parser.add_argument("--version")
    parser.add_argument("--rebuild", action="store_true")
    parser.add_argument("dir")
    args = parser.parse_args()
    if args.ca and not args.signer:
        parser.error("--ca without --signer pins nothing: give the publisher's certificate or its SHA-256 with --signer")
    for option in ("key", "ca"):
        value = getattr(args, option)
        if value is not None:
            if not os.path.isfile(value):
                parser.error(f"--{option}: no file {esc(value)}")
            setattr(args, option, os.path.realpath(value))
    args.pin = signer_pin(args.signer) if args.signer else None
    if args.signer and not args.pin:
        parser.error("--signer: neither one certificate (PEM or DER) nor a SHA-256 fingerprint (64 hex digits)")
    if not os.path.isdir(args.dir):
        parser.error(f"no folder {esc(args.dir)}")
    args.dir = os.path.realpath(args.dir)
    return args


def check_release(args):
    """The checks of DIR: (exit status, version, signing time)."""
    work = tempfile.mkdtemp(prefix="quorvel-verify.")
    try:
        verifier = Verifier(args, work)
        verifier.pin = args.pin
        verifier.check()
        status, line = verifier.verdict()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(clean(line), flush=True)
    return status, verifier.version, verifier.signed_at


def rebuild_release(args, version, signed_at):
    """The rebuild of the checked release; its exit status. Its work folder
    is kept when it fails, and said where."""
    work = tempfile.mkdtemp(prefix="quorvel-rebuild.")
    rebuild = Rebuild(args, version, signed_at, work)
    status = 1
    try:
        status = rebuild.run()
    finally:
        if status in (0, MISSING_PACKAGES):  # nothing built: nothing to keep
            rebuild.remove()
            shutil.rmtree(work, ignore_errors=True)
        else:
            print(clean(f"note: the rebuild's logs, diffoscope's reports{' and the work tree' if rebuild.worktree_made else ''} "
                        f"are kept in {work}" + (f" (remove the work tree with: git worktree remove --force {rebuild.clone})"
                                                   if rebuild.worktree_made else "")), flush=True)
    return status


def main():
    args = parse_args()
    status, version, signed_at = check_release(args)
    if not args.rebuild or status not in (0, 3):
        return status
    if status == 3:
        print(clean(f"UNAUTHENTICATED: quorvel {version or '?'}: not rebuilt: the rebuild of a folder that nothing "
                    f"authenticated proves nothing (give the publisher's key with --key)"), flush=True)
        return 3
    return rebuild_release(args, version, signed_at)


if __name__ == "__main__":
    sys.exit(main())
