#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs one outside-in CTest test's pytest file by hand, with pytest's own
options added: the command, the environment and the folder that CTest
would give it, read from the build tree (ctest --show-only=json-v1).

    tools/pytest.py BUILD TEST [PYTEST OPTION...]
    tools/pytest.py build/web-ci web_page_chromium -k tab_order -x
    tools/pytest.py build/ci acceptance_x11 --collect-only -q

BUILD is a configured build tree, TEST a test's exact name there. Exit
status: pytest's (77: every test skipped), or 2 when TEST is not a pytest
test of BUILD.
"""

import json
import os
import subprocess
import sys


def main(argv):
    if len(argv) < 3 or argv[1].startswith("-"):
        sys.exit(__doc__.split("\n\n")[1])
    build, name, extra = argv[1], argv[2], argv[3:]
    listed = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1", "-R",
                             "^%s$" % name], capture_output=True, text=True, check=True)
    tests = [t for t in json.loads(listed.stdout)["tests"] if t["name"] == name]
    if not tests or "pytest" not in tests[0].get("command", []):
        print("%s: %s is not a pytest test of this build tree" % (argv[0], name), file=sys.stderr)
        return 2
    test = tests[0]
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    env = dict(os.environ)
    for setting in properties.get("ENVIRONMENT", []):
        key, _, value = setting.partition("=")
        env[key] = value
    command = test["command"]
    # pytest's options go before the file, which CTest's command ends with.
    command = command[:-1] + extra + command[-1:]
    print(" ".join(command), flush=True)
    return subprocess.run(command, env=env, cwd=properties.get("WORKING_DIRECTORY")).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv))
