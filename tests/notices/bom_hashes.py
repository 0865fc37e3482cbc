#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""make_notices.py bom-hashes, as release.sh runs it on the signed downloads.

  bom_hashes.py NODE BOM FILE...

Works on scratch copies of the bill of materials BOM and of the downloads
FILE... (two at least): writes their hashes into the copy, twice, and checks
that
- the two runs give the same bytes, with another serial number than BOM's
  (made from the new contents), and the rest of BOM as it was;
- CycloneDX's strict validator (packaging/notices/validate_bom.js, run with NODE) passes it;
- check_notices.py hashes passes it with the files as they are, and fails
  when one file has one byte changed, when one file is not named, and when
  one hash in the bill is changed by hand (its serial number then no longer
  fits its contents);
- giving a file again replaces its hash instead of naming it twice.
Prints each check; exit status 0 when all pass, 1 otherwise.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_NOTICES = os.path.join(HERE, "..", "..", "packaging", "notices", "make_notices.py")


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, check=False)


def check_hashes(bom, files):
    return run(sys.executable, os.path.join(HERE, "check_notices.py"), "hashes", "--bom", bom, *files)


def main(argv):
    node, original, sources = argv[1], argv[2], argv[3:]
    failures = []

    def expect(condition, what, detail=""):
        print(("ok: " if condition else "FAIL: ") + what + ("" if condition else f" ({detail})"))
        if not condition:
            failures.append(what)

    with tempfile.TemporaryDirectory() as work:
        files = []
        for source in sources:
            files.append(os.path.join(work, os.path.basename(source)))
            shutil.copyfile(source, files[-1])
        bom, again = os.path.join(work, "bom.cdx.json"), os.path.join(work, "again.cdx.json")
        for path in (bom, again):
            shutil.copyfile(original, path)
            made = run(sys.executable, MAKE_NOTICES, "bom-hashes", path, *files)
            expect(made.returncode == 0, f"bom-hashes writes {os.path.basename(path)}", made.stderr)
        with open(bom, "rb") as one, open(again, "rb") as other:
            expect(one.read() == other.read(), "two runs give the same bytes")
        with open(original, encoding="utf-8") as stream:
            before = json.load(stream)
        with open(bom, encoding="utf-8") as stream:
            after = json.load(stream)
        expect(after["serialNumber"] != before["serialNumber"],
               "the serial number is made again from the new contents")
        rest = json.loads(json.dumps(after))
        del rest["serialNumber"], rest["metadata"]["component"]["components"]
        del before["serialNumber"]
        expect(rest == before, "the rest of the bill of materials is as it was")

        valid = run(node, os.path.join(HERE, "..", "..", "packaging", "notices", "validate_bom.js"), bom)
        expect(valid.returncode == 0, "CycloneDX's strict validator passes it", valid.stdout.strip())
        passed = check_hashes(bom, files)
        expect(passed.returncode == 0, "the hashes match the files", passed.stdout.strip())

        changed = os.path.join(work, "changed")
        os.makedirs(changed)
        moved = os.path.join(changed, os.path.basename(files[0]))
        shutil.copyfile(files[0], moved)
        with open(moved, "r+b") as stream:
            first = stream.read(1)
            stream.seek(0)
            stream.write(bytes([first[0] ^ 1]))
        caught = check_hashes(bom, [moved] + files[1:])
        expect(caught.returncode == 1 and f"{os.path.basename(files[0])}'s sha256 is" in caught.stdout,
               "a file with one byte changed is caught", caught.stdout.strip())

        fewer = os.path.join(work, "fewer.cdx.json")
        shutil.copyfile(original, fewer)
        run(sys.executable, MAKE_NOTICES, "bom-hashes", fewer, *files[1:])
        caught = check_hashes(fewer, files)
        expect(caught.returncode == 1 and f"no sha256 of {os.path.basename(files[0])}" in caught.stdout,
               "a file the bill does not name is caught", caught.stdout.strip())

        edited = os.path.join(work, "edited.cdx.json")
        after["metadata"]["component"]["components"][0]["hashes"][0]["content"] = "0" * 64
        with open(edited, "w", encoding="utf-8") as stream:
            json.dump(after, stream)
        caught = check_hashes(edited, files)
        expect(caught.returncode == 1 and "serial number" in caught.stdout,
               "a hash changed by hand is caught, with the serial number", caught.stdout.strip())

        run(sys.executable, MAKE_NOTICES, "bom-hashes", again, files[0])
        with open(again, encoding="utf-8") as stream:
            named = [c["name"] for c in json.load(stream)["metadata"]["component"]["components"]]
        expect(sorted(named) == sorted(os.path.basename(f) for f in files),
               "a file given again is named once", named)
    print("FAIL" if failures else "PASS")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
