#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Every signature of the release: the one place where it signs.

OpenPGP (GnuPG):
  OpenPGPKey.open(key, passphrase_file, work)  tries the key by signing a
      scratch file with the very options that sign SHA256SUMS: KEY is a
      file of the secret key (imported into a keyring of the run alone) or
      the fingerprint of a key in the caller's keyring (GNUPGHOME);
  key.sign_detached(file, out), key.export(out)  SHA256SUMS.asc and the
      key's certificate. The apt repository and the .dsc are signed with the
      same key, opened here, by packaging/apt/publish.sh (key.publish()).
Authenticode (Debian's osslsigncode):
  AuthenticodeKey.open(pkcs12, password_file, ..., work)  opens the
      PKCS#12 file with openssl before anything is built: its key must be
      its certificate's, the certificate one for code signing and not
      expired; signer.pem and ca.pem (its chain, then the system's) pin the
      release's own check;
  PublishedSignatures.take(dir, work)  for a rebuild: the signatures of
      DIR's signed Windows files, taken out of them, to be attached to the
      rebuilt files (osslsigncode checks that each fits);
  sign_windows(build_tree, version, epoch, how, work, out)  the signed
      Windows downloads: quorvel.exe of the build's staged folder signed,
      the zip made again from it (packaging/make_zip.py) and the setup
      (makensis on the build's quorvel.nsi), whose !uninstfinalize and
      !finalize call this file back, to sign the uninstaller inside the
      setup and the setup itself.
As a program (NSIS's callback, and the tests'):
  release/signing.py program|uninstaller|setup FILE
signs FILE in place as the environment says: QUORVEL_AUTHENTICODE_SIGNATURES
=DIR attaches DIR/<stage>.sig (no such file: FILE is left unsigned, a part
that the published release lacks), checked against QUORVEL_AUTHENTICODE_CA
(default the system's certificates); else QUORVEL_AUTHENTICODE_PKCS12 with
QUORVEL_AUTHENTICODE_PASSWORD_FILE, _TIMESTAMP, _URL and _DESCRIPTION signs.
Exit status 0 signed, 1 signing failed (osslsigncode's words printed, FILE
left as it was) or no key, 2 wrong usage. No key or password is ever put on
a command line: osslsigncode and openssl read the password from its file.
"""

import os
import shutil
import subprocess
import sys
import zipfile

SYSTEM_CA = "/etc/ssl/certs/ca-certificates.crt"
HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
STAGES = ("program", "uninstaller", "setup")


class SigningError(Exception):
    pass


def run(*command, **kwargs):
    if "input" not in kwargs:
        kwargs.setdefault("stdin", subprocess.DEVNULL)
    return subprocess.run(command, capture_output=True, text=True, errors="surrogateescape",
                          timeout=kwargs.pop("timeout", 900), **kwargs)


def tail(text, lines=8):
    return "\n".join(["  " + line for line in text.splitlines() if line.strip()][-lines:])


# ------------------------------------------------------------------ OpenPGP

class OpenPGPKey:
    def __init__(self, options, passphrase, signer):
        self.options, self.passphrase, self.signer = options, passphrase, signer
        self.home = None

    @classmethod
    def open(cls, key, passphrase_file, work):
        if not shutil.which("gpg"):
            raise SigningError("gpg is missing (tools/setup.sh installs it)")
        options = ["--batch", "--quiet", "--no-tty"]
        passphrase = ["--pinentry-mode", "loopback", "--passphrase-file", passphrase_file] if passphrase_file else []
        home = None
        if os.path.isfile(key):
            home = os.path.join(work, "gnupg")
            os.mkdir(home, 0o700)
            options += ["--homedir", home]
            imported = run("gpg", *options, *passphrase, "--import", key)
            if imported.returncode != 0:
                raise SigningError(f"{imported.stderr}gpg cannot import the key {key}")
            listed = run("gpg", *options, "--list-secret-keys", "--with-colons")
            fprs = [line.split(":")[9] for line in listed.stdout.splitlines() if line.startswith("fpr:")]
            if not fprs:
                raise SigningError(f"{key} holds no secret key")
            signer = fprs[0]
        else:
            signer = key
        opened = cls(options, passphrase, signer)
        opened.home = home
        opened.passphrase_file = passphrase_file
        trial = os.path.join(work, "trial")
        with open(trial, "w", encoding="utf-8") as stream:
            stream.write("a trial of the release key\n")
        tried = opened._sign(trial, trial + ".sig")
        if tried.returncode != 0:
            said = tail(tried.stderr, 20)
            low = tried.stderr.lower()
            if "bad passphrase" in low:
                raise SigningError(f"{said}\nthe OpenPGP key {signer}: the passphrase in {passphrase_file} "
                                   "is not its passphrase; nothing built or written")
            if not passphrase_file and any(w in low for w in ("pinentry", "ioctl", "no passphrase", "cancel")):
                raise SigningError(f"{said}\nthe OpenPGP key {signer} asks for a passphrase: pass "
                                   "--openpgp-passphrase-file FILE; nothing built or written")
            raise SigningError(f"{said}\nthe OpenPGP key {signer} cannot sign (gpg says why above: no such "
                               "secret key, expired, no signing capability?); nothing built or written")
        return opened

    def _sign(self, path, out):
        return run("gpg", *self.options, *self.passphrase, "--local-user", self.signer, "--armor",
                   "--detach-sign", "--output", out, path)

    def sign_detached(self, path, out):
        signed = self._sign(path, out)
        if signed.returncode != 0:
            raise SigningError(f"{signed.stderr}gpg could not sign {os.path.basename(path)} with {self.signer}")

    def export(self, out):
        exported = run("gpg", *self.options, "--armor", "--export-options", "export-minimal", "--export", self.signer)
        if exported.returncode != 0 or not exported.stdout.strip():
            raise SigningError(f"{exported.stderr}no OpenPGP key {self.signer}")
        with open(out, "w", encoding="utf-8") as stream:
            stream.write(exported.stdout)

    def publish(self):
        """packaging/apt/publish.sh's options and environment for this key:
        the key opened here, by its fingerprint in the keyring that holds it
        (this run's, for a key file), whose gpg-agent has its passphrase."""
        args = ["--openpgp-key", self.signer]
        if self.passphrase_file:
            args += ["--openpgp-passphrase-file", self.passphrase_file]
        return args, ({"GNUPGHOME": self.home} if self.home else {})

    def close(self):
        if self.home:
            run("gpgconf", "--homedir", self.home, "--kill", "all")


# ------------------------------------------------------------- Authenticode

def x509(pem, *options):
    return run("openssl", "x509", "-in", pem, "-noout", *options)


def is_code_signing(pem):
    usage = x509(pem, "-ext", "extendedKeyUsage").stdout
    constraints = x509(pem, "-ext", "basicConstraints").stdout
    return "Code Signing" in usage and "CA:TRUE" not in constraints


def subject(pem):
    return x509(pem, "-subject", "-nameopt", "RFC2253").stdout.strip()


class AuthenticodeKey:
    """A publisher's PKCS#12 file, opened: what signing and checking need."""

    def __init__(self, pkcs12, password_file, timestamp, url, description, signer_pem, ca_pem):
        self.pkcs12, self.password_file, self.timestamp = pkcs12, password_file, timestamp
        self.url, self.description = url, description
        self.signer_pem, self.ca_pem = signer_pem, ca_pem

    @classmethod
    def open(cls, pkcs12, password_file, timestamp, url, description, work):
        passin = f"file:{password_file}" if password_file else "pass:"
        log = []

        def p12(*options, stdout=None):
            """openssl pkcs12 on the file (with -legacy for an old file's RC2
            ciphers, which OpenSSL 3 loads only on request)."""
            for legacy in ([], ["-legacy"]):
                got = run("openssl", "pkcs12", *legacy, "-in", pkcs12, "-passin", passin, *options)
                log.append(got.stderr)
                if got.returncode == 0:
                    return got.stdout
            return None

        # The key itself goes through a pipe alone, never to a file.
        key = p12("-nocerts", "-nodes")
        public = run("openssl", "pkey", "-pubout", input=key) if key else None
        if not public or public.returncode != 0:
            said = "\n".join("  openssl: " + line for line in "".join(log).splitlines()[:4])
            how = (f"the password in {password_file}" if password_file
                   else "an empty password (pass --authenticode-password-file FILE)")
            raise SigningError(f"{said}\n{pkcs12} does not open with {how}, or holds no key: a wrong password, "
                               "or not a PKCS#12 file; nothing built or written")
        signer_pem, chain_pem = os.path.join(work, "signer.pem"), os.path.join(work, "chain.pem")
        certificate = p12("-nokeys", "-clcerts")
        if not certificate or "BEGIN CERTIFICATE" not in certificate:
            raise SigningError(f"{pkcs12} holds no certificate of its key")
        with open(signer_pem, "w", encoding="utf-8") as stream:
            stream.write(certificate)
        chain = p12("-nokeys", "-cacerts")
        if chain is None:
            raise SigningError(f"{pkcs12}: its chain cannot be read")
        with open(chain_pem, "w", encoding="utf-8") as stream:
            stream.write(chain)
        if public.stdout != x509(signer_pem, "-pubkey").stdout:
            raise SigningError(f"{pkcs12}: its key is not its certificate's")
        if "Code Signing" not in x509(signer_pem, "-ext", "extendedKeyUsage").stdout:
            raise SigningError(f"{pkcs12}: its certificate ({subject(signer_pem)}) is not for code signing")
        if x509(signer_pem, "-checkend", "0").returncode != 0:
            end = x509(signer_pem, "-enddate").stdout.strip().split("=", 1)[-1]
            raise SigningError(f"{pkcs12}: its certificate expired on {end}")
        # What the signatures are checked against: the file's chain, then the
        # system's (the root of a commercial certificate's chain is there).
        ca_pem = os.path.join(work, "ca.pem")
        with open(ca_pem, "w", encoding="utf-8") as stream:
            stream.write(chain)
            if os.path.isfile(SYSTEM_CA):
                with open(SYSTEM_CA, encoding="utf-8") as system:
                    stream.write(system.read())
        return cls(pkcs12, password_file, timestamp, url, description, signer_pem, ca_pem)

    def environment(self):
        env = {"QUORVEL_AUTHENTICODE_PKCS12": self.pkcs12}
        for name, value in (("PASSWORD_FILE", self.password_file), ("TIMESTAMP", self.timestamp),
                            ("URL", self.url), ("DESCRIPTION", self.description)):
            if value:
                env[f"QUORVEL_AUTHENTICODE_{name}"] = value
        return env

    def describe(self):
        return (f"Authenticode, {os.path.basename(self.pkcs12)}"
                + (f", time-stamped by {self.timestamp}" if self.timestamp else ""))


class PublishedSignatures:
    """The Authenticode signatures of a published release's Windows files."""

    def __init__(self, folder, ca):
        self.folder, self.ca, self.signer_pem = folder, ca, None

    @classmethod
    def take(cls, published, setup, winzip, ca, work):
        folder = os.path.join(work, "signatures")
        os.makedirs(folder)
        taken = cls(folder, ca)

        def extract(stage, path):
            return run("osslsigncode", "extract-signature", "-in", path,
                       "-out", os.path.join(folder, f"{stage}.sig")).returncode == 0

        setup_path, zip_path = os.path.join(published, setup), os.path.join(published, winzip)
        if os.path.isfile(setup_path) and extract("setup", setup_path):
            unpacked = os.path.join(work, "unpacked")
            got = run("7z", "x", "-y", "-bso0", "-bsp0", f"-o{unpacked}", setup_path)
            if got.returncode != 0:
                raise SigningError(f"7-Zip cannot unpack {setup_path}")
            for stage, name in (("uninstaller", "uninstall.exe"), ("program", "quorvel.exe")):
                if not extract(stage, os.path.join(unpacked, name)):
                    raise SigningError(f"{'the uninstaller' if stage == 'uninstaller' else name} in {setup_path} "
                                       "has no signature, though the setup has")
        if os.path.isfile(zip_path) and not os.path.isfile(os.path.join(folder, "program.sig")):
            base = winzip[:-len(".zip")]
            try:
                with zipfile.ZipFile(zip_path) as archive:
                    data = archive.read(f"{base}/quorvel.exe")
            except (OSError, KeyError, zipfile.BadZipFile) as error:
                raise SigningError(f"{zip_path} does not unpack: {error}")
            program = os.path.join(work, "zip-quorvel.exe")
            with open(program, "wb") as stream:
                stream.write(data)
            extract("program", program)
        if not os.listdir(folder):
            return None
        # The signer of the published signatures: the code-signing
        # certificate among those that the setup's (or the program's) holds.
        sig = os.path.join(folder, "setup.sig")
        if not os.path.isfile(sig):
            sig = os.path.join(folder, "program.sig")
        certs = run("openssl", "pkcs7", "-inform", "DER", "-in", sig, "-print_certs").stdout
        for number, block in enumerate(certs.split("-----BEGIN CERTIFICATE-----")[1:]):
            pem = os.path.join(work, f"sigcert-{number}.pem")
            with open(pem, "w", encoding="utf-8") as stream:
                stream.write("-----BEGIN CERTIFICATE-----" + block.split("-----END CERTIFICATE-----")[0]
                             + "-----END CERTIFICATE-----\n")
            if is_code_signing(pem):
                taken.signer_pem = pem
                break
        if not taken.signer_pem:
            raise SigningError(f"the published signature in {published} holds no code-signing certificate")
        return taken

    def environment(self):
        env = {"QUORVEL_AUTHENTICODE_SIGNATURES": self.folder}
        if self.ca:
            env["QUORVEL_AUTHENTICODE_CA"] = self.ca
        return env

    def describe(self):
        return "the published signatures (" + " ".join(sorted(n[:-4] for n in os.listdir(self.folder))) + ")"


def authenticode(stage, path, env):
    """Signs PATH (a Windows file at STAGE) in place as ENV says (the
    variables of this module's header). Raises SigningError; PATH is then
    as it was."""
    if not shutil.which("osslsigncode"):
        raise SigningError("osslsigncode is missing (tools/setup.sh --windows)")
    out = path + ".signing"
    try:
        if env.get("QUORVEL_AUTHENTICODE_SIGNATURES"):
            signature = os.path.join(env["QUORVEL_AUTHENTICODE_SIGNATURES"], f"{stage}.sig")
            if not os.path.isfile(signature):
                # A part of the release that the published folder lacks: compared with nothing.
                print(f"signing.py: no published signature of the {stage}: {path} is left unsigned", file=sys.stderr)
                return
            ca = env.get("QUORVEL_AUTHENTICODE_CA") or SYSTEM_CA
            got = run("osslsigncode", "attach-signature", "-sigin", signature, "-CAfile", ca, "-in", path, "-out", out)
            if got.returncode != 0:
                raise SigningError(f"{tail(got.stdout + got.stderr)}\nthe {stage}'s published signature does not fit "
                                   f"the rebuilt {path}: its bytes differ from the published one's (or its "
                                   f"certificate is not trusted by {ca})")
        elif env.get("QUORVEL_AUTHENTICODE_PKCS12"):
            pkcs12 = env["QUORVEL_AUTHENTICODE_PKCS12"]
            if not os.access(pkcs12, os.R_OK):
                raise SigningError(f"cannot read {pkcs12}")
            password = (["-readpass", env["QUORVEL_AUTHENTICODE_PASSWORD_FILE"]]
                        if env.get("QUORVEL_AUTHENTICODE_PASSWORD_FILE") else ["-pass", ""])
            stamp = ["-ts", env["QUORVEL_AUTHENTICODE_TIMESTAMP"]] if env.get("QUORVEL_AUTHENTICODE_TIMESTAMP") else []
            got = run("osslsigncode", "sign", "-pkcs12", pkcs12, *password, *stamp, "-h", "sha256",
                      "-n", env.get("QUORVEL_AUTHENTICODE_DESCRIPTION") or "Quorvel",
                      "-i", env.get("QUORVEL_AUTHENTICODE_URL") or "https://quorvel.org/",
                      "-in", path, "-out", out)
            if got.returncode != 0:
                raise SigningError(f"{tail(got.stdout + got.stderr)}\nsigning the {stage} ({path}) failed")
        else:
            raise SigningError("no key: set QUORVEL_AUTHENTICODE_PKCS12 (or QUORVEL_AUTHENTICODE_SIGNATURES)")
        os.replace(out, path)
    finally:
        if os.path.exists(out):
            os.remove(out)


def sign_windows(build_tree, version, epoch, how, out):
    """The Windows downloads, signed by HOW (an AuthenticodeKey or
    PublishedSignatures), made in the folder OUT from the build tree's
    staged program: quorvel.exe signed, then the zip and the setup made
    again from it by the project's own makers, the setup's uninstaller and
    the setup signed by NSIS's callbacks into this file. Returns the paths
    of the setup and the zip."""
    base = f"quorvel-{version}-windows-x64"
    stage = os.path.join(out, base)
    shutil.copytree(os.path.join(build_tree, base), stage)
    env = how.environment()
    authenticode("program", os.path.join(stage, "quorvel.exe"), env)
    # The zip's members in the order of the build's own zip.
    with zipfile.ZipFile(os.path.join(build_tree, f"{base}.zip")) as built:
        names = [n.split("/", 1)[1] for n in built.namelist() if not n.endswith("/")]
    winzip = os.path.join(out, f"{base}.zip")
    got = run(sys.executable, os.path.join(TOP, "packaging", "make_zip.py"), winzip, str(epoch), base,
              *(os.path.join(stage, n) for n in names))
    if got.returncode != 0:
        raise SigningError(f"{tail(got.stdout + got.stderr)}\nthe signed zip could not be made")
    setup = os.path.join(out, f"{base}-setup.exe")
    nsi = os.path.abspath(os.path.join(build_tree, "packaging", "windows", "quorvel.nsi"))
    stage, setup = os.path.abspath(stage), os.path.abspath(setup)
    got = run("makensis", "-V2", "-NOCD", f"-DSTAGE={stage}", f"-DSETUP={setup}", f"-DSIGN={os.path.abspath(__file__)}",
              nsi, cwd=os.path.dirname(nsi), env={**os.environ, **env})
    if got.returncode != 0:
        raise SigningError(f"{tail(got.stdout + got.stderr, 15)}\nthe signed setup could not be made")
    return setup, winzip


def main(argv):
    if len(argv) != 2 or argv[0] not in STAGES:
        print("usage: release/signing.py program|uninstaller|setup FILE", file=sys.stderr)
        return 2
    if not os.path.isfile(argv[1]):
        print(f"signing.py: no file {argv[1]}", file=sys.stderr)
        return 2
    try:
        authenticode(argv[0], argv[1], os.environ)
    except SigningError as error:
        print(f"signing.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
