#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The winget manifest of a release's Windows setup, and its check.

    make_manifest.py --version V --setup SETUP [--url-base URL] DIR
        writes into DIR the multi-file manifest of SETUP, named as winget's
        package repository names them (its folder there is
        manifests/q/Quorvel/Quorvel/V/):
          Quorvel.Quorvel.yaml                  the version manifest,
          Quorvel.Quorvel.installer.yaml        the installer: SETUP's
                                                sha256, its URL (URL, by
                                                default
                                                https://quorvel.org/download/V/,
                                                then SETUP's name), NSIS's
                                                switches, the setup's exit
                                                statuses;
          Quorvel.Quorvel.locale.it-IT.yaml     the default locale (the
                                                program's language);
          Quorvel.Quorvel.locale.en-US.yaml     an English locale;
        then checks them as --check does. The bytes are a function of the
        arguments and SETUP's bytes alone.
    make_manifest.py --check DIR [--setup SETUP]
        checks DIR's manifest: each file against winget's schema of its
        ManifestType (schemas/1.10.0/ beside this script, draft-07, with
        python3-jsonschema), one manifest of each kind, the same identifier
        and version in each, the default locale the version manifest names,
        each file named as winget names it; with SETUP, its sha256 and name
        are the installer's.
Prints one line a file, and the verdict last. Exit status 0 when the
manifest is written and valid, 1 when it is not valid (each fault printed),
2 on a wrong usage.
"""

import argparse
import hashlib
import json
import os
import sys

import jsonschema
import yaml

MANIFEST_VERSION = "1.10.0"
IDENTIFIER = "Quorvel.Quorvel"
SCHEMAS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "schemas", MANIFEST_VERSION)
DEFAULT_URL_BASE = "https://quorvel.org/download/{version}/"

# The setup's exit statuses, as winget reads them. 0 (installed, or
# repaired) is winget's success already; 2 (aborted by an error) is a plain
# failure, for which winget has no more telling answer than its exit code.
RETURN_CODES = [
    (1, "cancelledByUser"),  # the user cancelled
    (3, "packageInUse"),  # Quorvel is running: nothing changed
    (4, "downgrade"),  # a newer version is installed, no /ALLOWDOWNGRADE
    (5, "fileInUse"),  # a file could not be written
]


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest().upper()


def manifests(version, setup, url_base):
    """The manifest's files: {file name: data}, in winget's field order."""
    common = {"PackageIdentifier": IDENTIFIER, "PackageVersion": version}
    tail = {"ManifestVersion": MANIFEST_VERSION}
    if not url_base.endswith("/"):
        url_base += "/"
    locale = {
        "Publisher": "The Quorvel developers",
        "PackageName": "Quorvel",
        "License": "GPL-3.0-or-later",
        "Moniker": "quorvel",
    }
    return {
        f"{IDENTIFIER}.yaml": {
            **common,
            "DefaultLocale": "it-IT",
            "ManifestType": "version",
            **tail,
        },
        f"{IDENTIFIER}.installer.yaml": {
            **common,
            "InstallerType": "nullsoft",
            "Scope": "user",
            "InstallModes": ["interactive", "silent", "silentWithProgress"],
            "InstallerSwitches": {"Silent": "/S", "SilentWithProgress": "/S"},
            "ExpectedReturnCodes": [
                {"InstallerReturnCode": code, "ReturnResponse": response}
                for code, response in RETURN_CODES
            ],
            "UpgradeBehavior": "install",
            # The setup's key under HKCU's Uninstall, by which winget finds
            # the installed version.
            "ProductCode": "org.quorvel.Quorvel",
            "Installers": [
                {
                    "Architecture": "x64",
                    "InstallerUrl": url_base + os.path.basename(setup),
                    "InstallerSha256": sha256(setup),
                }
            ],
            "ManifestType": "installer",
            **tail,
        },
        f"{IDENTIFIER}.locale.it-IT.yaml": {
            **common,
            "PackageLocale": "it-IT",
            **locale,
            "ShortDescription": "Progetta un filtro attivo passa-basso Sallen–Key del secondo ordine.",
            "ManifestType": "defaultLocale",
            **tail,
        },
        f"{IDENTIFIER}.locale.en-US.yaml": {
            **common,
            "PackageLocale": "en-US",
            **locale,
            "ShortDescription": "Designs a second-order Sallen–Key active low-pass filter.",
            "ManifestType": "locale",
            **tail,
        },
    }


def text(data):
    """The file's bytes: the schema line that editors read, then the YAML."""
    schema = f"https://aka.ms/winget-manifest.{data['ManifestType']}.{MANIFEST_VERSION}.schema.json"
    body = yaml.safe_dump(data, sort_keys=False, allow_unicode=True, default_flow_style=False, width=1000)
    return f"# yaml-language-server: $schema={schema}\n\n{body}".encode("utf-8")


def expected_name(data):
    kind = data.get("ManifestType")
    if kind == "version":
        return f"{data.get('PackageIdentifier')}.yaml"
    if kind == "installer":
        return f"{data.get('PackageIdentifier')}.installer.yaml"
    return f"{data.get('PackageIdentifier')}.locale.{data.get('PackageLocale')}.yaml"


def check(folder, setup=None):
    """The faults of folder's manifest, one a string; none when it is valid."""
    faults = []
    found = {}
    names = sorted(n for n in os.listdir(folder) if n.endswith(".yaml"))
    if not names:
        return [f"{folder}: no manifest (*.yaml)"]
    for name in names:
        try:
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                data = yaml.safe_load(f)
        except (OSError, UnicodeDecodeError, yaml.YAMLError) as error:
            faults.append(f"{name}: not YAML: {error}")
            continue
        if not isinstance(data, dict):
            faults.append(f"{name}: not a mapping")
            continue
        kind = data.get("ManifestType")
        schema_file = os.path.join(SCHEMAS, f"manifest.{kind}.{MANIFEST_VERSION}.json")
        if not isinstance(kind, str) or not os.path.isfile(schema_file):
            faults.append(f"{name}: ManifestType {kind!r} has no schema {MANIFEST_VERSION}")
            continue
        with open(schema_file, encoding="utf-8") as f:
            schema = json.load(f)
        validator = jsonschema.Draft7Validator(schema)
        errors = sorted(validator.iter_errors(data), key=lambda e: list(e.absolute_path))
        for error in errors:
            where = "/".join(str(p) for p in error.absolute_path) or "(top)"
            faults.append(f"{name}: {where}: {error.message}")
        if name != expected_name(data):
            faults.append(f"{name}: winget names this manifest {expected_name(data)}")
        found.setdefault(kind, []).append((name, data))
        print(f"{'OK' if not errors else 'INVALID'}: {name} ({kind}, schema {MANIFEST_VERSION})")
    for kind in ("version", "installer", "defaultLocale"):
        if len(found.get(kind, [])) != 1:
            faults.append(f"{len(found.get(kind, []))} {kind} manifest(s), not one")
    every = [d for files in found.values() for _, d in files]
    for field in ("PackageIdentifier", "PackageVersion"):
        values = sorted({str(d.get(field)) for d in every})
        if len(values) > 1:
            faults.append(f"the files differ in {field}: {', '.join(values)}")
    if len(found.get("version", [])) == 1 and len(found.get("defaultLocale", [])) == 1:
        wanted = found["version"][0][1].get("DefaultLocale")
        got = found["defaultLocale"][0][1].get("PackageLocale")
        if wanted != got:
            faults.append(f"the version manifest's DefaultLocale is {wanted}, the defaultLocale manifest's {got}")
    if setup is not None and len(found.get("installer", [])) == 1:
        installers = found["installer"][0][1].get("Installers") or []
        digest = sha256(setup)
        for i, installer in enumerate(installers):
            if str(installer.get("InstallerSha256", "")).upper() != digest:
                faults.append(f"installer {i}: InstallerSha256 is not {os.path.basename(setup)}'s ({digest})")
            if not str(installer.get("InstallerUrl", "")).endswith("/" + os.path.basename(setup)):
                faults.append(f"installer {i}: InstallerUrl does not name {os.path.basename(setup)}")
    return faults


def main():
    parser = argparse.ArgumentParser(description="Writes or checks the setup's winget manifest.")
    parser.add_argument("--check", action="store_true", help="check DIR's manifest, write nothing")
    parser.add_argument("--version")
    parser.add_argument("--setup")
    parser.add_argument("--url-base")
    parser.add_argument("folder", metavar="DIR")
    args = parser.parse_args()
    if not args.check:
        if not args.version or not args.setup:
            parser.error("--version and --setup are needed to write a manifest")
        os.makedirs(args.folder, exist_ok=True)
        url_base = args.url_base or DEFAULT_URL_BASE.format(version=args.version)
        for name, data in manifests(args.version, args.setup, url_base).items():
            with open(os.path.join(args.folder, name), "wb") as f:
                f.write(text(data))
    faults = check(args.folder, args.setup)
    for fault in faults:
        print(f"FAIL: {fault}")
    if faults:
        print(f"INVALID: the winget manifest in {args.folder}: {len(faults)} fault(s)")
        return 1
    print(f"VALID: the winget manifest in {args.folder}, by winget's schemas {MANIFEST_VERSION}"
          + (f"; its installer is {os.path.basename(args.setup)}" if args.setup else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
