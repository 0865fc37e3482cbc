#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The checks of release/verify-release.sh (which runs this module; --rebuild
is the shell script's), on the files of one Quorvel release in DIR.

Usage: verify_release.py [--key CERT] [--signer CERT|SHA256] [--ca FILE]
                         [--version V] [--facts FILE] DIR

Input: DIR, all of a release folder or any part of it, and what the user
trusts: --key, the publisher's OpenPGP certificate; --signer, the
publisher's Authenticode certificate (PEM or DER) or the SHA-256
fingerprint of it; --ca, the certificates its chain must end in (default:
the system's store); --version, the version the user means to check.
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
    release;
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

Result: one line a check on standard output; the last line the verdict,
"PASS: ...", "FAIL: ..." or "UNAUTHENTICATED: ...", naming the version,
the signing time of SHA256SUMS.asc where it was checked, and the count of
warnings. --facts FILE: the version, the signing time and the verdict
written to FILE as "name=value" lines (for the shell script's --rebuild).
QUORVEL_VERIFY_TRACE=FILE in the environment: a line "unpack NAME" or
"parse NAME" appended to FILE just before a download is unpacked or parsed
(for the tests, which check that none is before its sha256 has matched).
Work files live in a folder of the system's temporary folder, removed at
the end; nothing else is written (no GnuPG home is made).
Exit status: 0 every check passed and every file is authenticated (the
lists by --key's signature, which covers every file they name); 1 a check
failed; 2 wrong usage; 3 every check passed but nothing was authenticated
(no --key).
"""

import argparse
import base64
import hashlib
import os
import re
import shutil
import stat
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

        # 4. Authenticode, of the Windows files whose sha256 matched.
        if self.version:
            self.windows(good, contents)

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


def main():
    parser = argparse.ArgumentParser(prog="release/verify-release.sh", description="Checks the files of one Quorvel release.")
    parser.add_argument("--key")
    parser.add_argument("--signer")
    parser.add_argument("--ca")
    parser.add_argument("--version")
    parser.add_argument("--facts")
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
    pin = signer_pin(args.signer) if args.signer else None
    if args.signer and not pin:
        parser.error("--signer: neither one certificate (PEM or DER) nor a SHA-256 fingerprint (64 hex digits)")
    if not os.path.isdir(args.dir):
        parser.error(f"no folder {esc(args.dir)}")
    args.dir = os.path.realpath(args.dir)
    work = tempfile.mkdtemp(prefix="verify-release.")
    try:
        verifier = Verifier(args, work)
        verifier.pin = pin
        verifier.check()
        status, line = verifier.verdict()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(clean(line), flush=True)
    if args.facts:
        with open(args.facts, "w", encoding="utf-8") as f:
            f.write(f"version={verifier.version or ''}\nsigned={verifier.signed_at or ''}\nstatus={status}\n")
    return status


if __name__ == "__main__":
    sys.exit(main())
