# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows setup over an installed Quorvel, under wine, silently (/S),
with two real releases: this build's (QUORVEL_SETUP, "old") and a test-only
next one (QUORVEL_SETUP_NEXT, "new", built by next_version.sh from this
source with one more changelog entry; its setup installs no README.md).

Each case starts from a prefix with no Quorvel in it, installs one release,
then runs a setup (or the uninstaller) over it and checks the exit status
that docs/windows.md gives and what is installed after: the one entry in
"Apps & features" and its DisplayVersion, the files of the install folder,
quorvel.exe's sha256 (the release's own), the Start-menu shortcut. A setup
that refuses must leave the installed release whole; run interactively, it
must say so in a message box first. Each step prints its status and the
installed quorvel.exe's sha256 (pytest -s shows them).

The prefix (QUORVEL_WINEPREFIX) is the module's own; the installed program
runs on the module's X display, and is ended after each case."""

import hashlib
import os
import re
import shutil
import time

import pytest

from harness.process import Failure, wait_until

pytestmark = pytest.mark.x11(tools=("wmctrl",))
WINE_LOCALE = "C.UTF-8"
UNINSTALL_ROOT = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
UNINSTALL_KEY = UNINSTALL_ROOT + "\\org.quorvel.Quorvel"
# The setup's exit statuses (docs/windows.md).
INSTALLED, CANCELLED, ABORTED, RUNNING, NEWER, UNWRITTEN = range(6)
SETUP_TIMEOUT = 90.0
# What the next release's setup leaves out (next_version.sh), which an
# upgrade to it must remove.
NEXT_LACKS = ("README.md",)
# Where the zip's program is run from, beside no install.
PORTABLE_WIN = "C:\\portable\\quorvel.exe"


def sha256(path):
    if not os.path.isfile(path):
        return "(no file)"
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Release:
    """A setup quorvel-VERSION-windows-x64-setup.exe and the files it
    installs: those staged beside it (as the zip unpacks) but those its
    script leaves out (`lacks`), and the uninstaller."""

    def __init__(self, name, setup, lacks=()):
        self.name = name
        self.setup = os.path.realpath(setup)
        m = re.match(r"^quorvel-(.+)-windows-x64-setup\.exe$", os.path.basename(self.setup))
        if not m:
            raise Failure("%s is not named quorvel-VERSION-windows-x64-setup.exe" % setup)
        self.version = m.group(1)
        stage = os.path.join(os.path.dirname(self.setup), "quorvel-%s-windows-x64" % self.version)
        self.exe_sha256 = sha256(os.path.join(stage, "quorvel.exe"))
        self.files = (set(os.listdir(stage)) - set(lacks)) | {"uninstall.exe"}

    def __repr__(self):
        return "%s (%s)" % (self.name, self.version)


class Machine:
    """The prefix, its install folder and shortcut, and the two releases."""

    def __init__(self, prefix, x11, old, new):
        self.prefix = prefix
        self.x11 = x11
        self.releases = {"old": old, "new": new}
        _, out = prefix.run("cmd.exe", "/c", "echo %LOCALAPPDATA%&echo %APPDATA%")
        lines = [line.strip("\r") for line in out.splitlines() if line.strip()]
        if len(lines) < 2:
            raise Failure("cmd.exe gave no %%LOCALAPPDATA%% and %%APPDATA%%: %r" % out)
        self.instdir_win = lines[-2] + "\\Programs\\Quorvel"
        self.lnk_win = lines[-1] + "\\Microsoft\\Windows\\Start Menu\\Programs\\Quorvel.lnk"
        self.instdir = self.unix_path(self.instdir_win)
        self.lnk = self.unix_path(self.lnk_win)

    def unix_path(self, path):
        path = path.replace("\\", "/")
        if not re.match(r"^[Cc]:/", path):
            raise Failure("not on drive C: %s" % path)
        return os.path.join(self.prefix.path, "drive_c", path[3:])

    def step(self, what, argv):
        """Runs a setup or the uninstaller to its end: its exit status,
        printed with the installed quorvel.exe's sha256."""
        t = time.monotonic()
        status, out = self.prefix.run(*argv, timeout=SETUP_TIMEOUT, check=False)
        exe = sha256(os.path.join(self.instdir, "quorvel.exe"))
        known = [r.name for r in self.releases.values() if r.exe_sha256 == exe]
        line = "step %s: status %d, installed quorvel.exe sha256 %s (%s), %.1f s" % (
            what, status, exe, known[0] if known else "no release's", time.monotonic() - t)
        print(line, flush=True)
        return status

    def install(self, name, *options):
        release = self.releases[name]
        return self.step("setup %s %s" % (release, " ".join(("/S",) + options)),
                         [release.setup, "/S", *options])

    def uninstall_in_place(self):
        """The installed uninstaller, run in its folder (_?=), so that its
        exit status is its own."""
        return self.step("uninstall.exe /S in place", [
            self.instdir_win + "\\uninstall.exe", "/S", "_?=" + self.instdir_win])

    def entries(self):
        """The "Apps & features" entries named Quorvel: {key: {value: data}}."""
        status, out = self.prefix.run("reg", "query", UNINSTALL_ROOT, "/s", timeout=60,
                                      check=False)
        entries, key = {}, None
        for line in out.splitlines():
            line = line.rstrip("\r")
            if line.startswith("HKEY_"):
                key = line
                continue
            m = re.match(r"^ {4}(\S.*?) {4}(REG_[A-Z_]+) {4}(.*)$", line)
            if m and key:
                entries.setdefault(key, {})[m.group(1)] = m.group(3)
        return {k: v for k, v in entries.items() if v.get("DisplayName") == "Quorvel"}

    def state(self):
        """What is installed, as one dictionary, for comparing before and
        after a step."""
        files = sorted(os.listdir(self.instdir)) if os.path.isdir(self.instdir) else []
        entries = self.entries()
        return {
            "entries": len(entries),
            "DisplayVersion": [e.get("DisplayVersion", "(none)") for e in entries.values()],
            "files": files,
            "quorvel.exe": sha256(os.path.join(self.instdir, "quorvel.exe")),
            "shortcut": os.path.isfile(self.lnk),
        }

    def expected(self, name):
        release = self.releases[name]
        return {"entries": 1, "DisplayVersion": [release.version],
                "files": sorted(release.files), "quorvel.exe": release.exe_sha256,
                "shortcut": True}

    def program_pids(self, program=None):
        """The processes of the prefix that are the installed program (or
        the program `program`, a Windows path)."""
        return self.prefix.processes_of(program or self.instdir_win + "\\quorvel.exe")

    def start_program(self, program=None):
        """The installed program, started through its shortcut (or the
        program `program`, a Windows path), with its window shown."""
        status, out = self.prefix.run("start", program or self.lnk_win, timeout=60,
                                      check=False)
        if status != 0:
            raise Failure("start %s failed: %s" % (program or self.lnk_win, out))
        wait_until("the program's window", lambda: self.prefix.window(
            self.x11, "Quorvel", pids=self.program_pids(program)), timeout=60)
        print("step %s runs" % (program or "the installed program"), flush=True)

    def end_program(self, program=None):
        found = self.prefix.window(self.x11, "Quorvel", pids=self.program_pids(program))
        if found:
            self.x11.close(found[0])
        try:
            wait_until("the program to end", lambda: not self.program_pids(program),
                       timeout=20, interval=0.1)
        except Failure:
            self.prefix.run("taskkill", "/f", "/im", "quorvel.exe", timeout=30, check=False)
            wait_until("the program to end after taskkill",
                       lambda: not self.program_pids(program), timeout=20, interval=0.1)

    def remove_all(self):
        """No Quorvel in the prefix: no program running, no install folder,
        no shortcut, no entry."""
        if self.program_pids():
            self.end_program()
        if self.program_pids(PORTABLE_WIN):
            self.end_program(PORTABLE_WIN)
        if os.path.isfile(os.path.join(self.instdir, "uninstall.exe")):
            self.prefix.run(self.instdir_win + "\\uninstall.exe", "/S",
                            "_?=" + self.instdir_win, timeout=SETUP_TIMEOUT, check=False)
        shutil.rmtree(self.instdir, ignore_errors=True)
        if os.path.lexists(self.lnk):
            os.remove(self.lnk)
        self.prefix.run("reg", "delete", UNINSTALL_KEY, "/f", timeout=60, check=False)
        left = self.state()
        if left["entries"] or left["files"] or left["shortcut"]:
            raise Failure("Quorvel is still in the prefix after its removal: %s" % left)


@pytest.fixture(scope="module")
def machine(wine_prefix, x11, build):
    return Machine(wine_prefix, x11, Release("old", build.path("QUORVEL_SETUP")),
                   Release("new", build.path("QUORVEL_SETUP_NEXT"), lacks=NEXT_LACKS))


@pytest.fixture
def clean(machine):
    """The machine with no Quorvel in it, and none left after the case."""
    machine.remove_all()
    yield machine
    machine.remove_all()


def installed_first(machine, name):
    status = machine.install(name)
    assert status == INSTALLED, "the first install, of %s, ended with status %d" % (
        machine.releases[name], status)
    assert machine.state() == machine.expected(name), "after the first install"


def assert_state(machine, want_release, context):
    got, want = machine.state(), machine.expected(want_release)
    differing = {k: (got[k], want[k]) for k in want if got[k] != want[k]}
    assert not differing, "%s: installed (got, expected): %s" % (context, differing)


# -- a setup over an installed release ------------------------------------------

# (id, installed first, the setup run over it, its options, its exit status,
# the release installed after it)
OVER = [
    ("upgrade", "old", "new", (), INSTALLED, "new"),
    ("repair", "new", "new", (), INSTALLED, "new"),
    ("downgrade refused", "new", "old", (), NEWER, "new"),
    ("downgrade allowed", "new", "old", ("/ALLOWDOWNGRADE",), INSTALLED, "old"),
]


@pytest.mark.parametrize("first, setup, options, status, after",
                         [row[1:] for row in OVER], ids=[row[0] for row in OVER])
def test_setup_over_installed_release(clean, first, setup, options, status, after):
    """One entry, the DisplayVersion, the install folder holding exactly
    the files of the release installed after it (none of the other's: the
    upgrade removes README.md, which the new release lacks, and the allowed
    downgrade brings it back), its quorvel.exe, the shortcut."""
    installed_first(clean, first)
    got = clean.install(setup, *options)
    context = "%s over %s%s" % (clean.releases[setup], clean.releases[first],
                                " with " + " ".join(options) if options else "")
    assert got == status, "%s ended with status %d, expected %d" % (context, got, status)
    assert_state(clean, after, context)


def test_uninstall_after_upgrade_leaves_nothing(clean):
    """The upgraded install's registered quiet uninstall removes the
    install folder, the shortcut and the entry, and nothing in the
    registry names the program then."""
    installed_first(clean, "old")
    assert clean.install("new") == INSTALLED
    quiet = clean.entries().get(
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
        "org.quorvel.Quorvel", {}).get("QuietUninstallString", "")
    m = re.match(r'^"([^"]+)" (.*)$', quiet)
    assert m, "no quiet uninstall command registered after the upgrade: %r" % quiet
    status = clean.step("registered quiet uninstall", [m.group(1)] + m.group(2).split())
    assert status == 0, "the registered quiet uninstall ended with status %d" % status
    # It goes on from a copy of itself in the temporary folder.
    wait_until("the install folder and the shortcut to go", lambda: not (
        os.path.exists(clean.instdir) or os.path.exists(clean.lnk)), timeout=60, interval=0.2)
    assert not clean.entries(), "entries left after the uninstall: %s" % clean.entries()
    status, out = clean.prefix.run("reg", "query", "HKCU", "/s", "/f", "quorvel", timeout=60,
                                   check=False)
    named = [line for line in out.splitlines() if re.search("quorvel", line, re.I)]
    assert not named, "the registry still names the program:\n  " + "\n  ".join(named)


# -- a running Quorvel ----------------------------------------------------------

# (id, installed and running, what runs over it)
WHILE_RUNNING = [
    ("upgrade", "old", "setup new"),
    ("repair", "new", "setup new"),
    ("uninstall", "old", "uninstaller"),
]


@pytest.mark.parametrize("installed, what", [row[1:] for row in WHILE_RUNNING],
                         ids=[row[0] for row in WHILE_RUNNING])
def test_nothing_changes_while_quorvel_runs(clean, installed, what):
    """With the installed program running, the silent setup and the
    uninstaller end with status 3 and change nothing: the same files, the
    same quorvel.exe, the same entry. Closed, the program is then replaced
    (or removed)."""
    installed_first(clean, installed)
    clean.start_program()
    before = clean.state()
    got = clean.install("new") if what == "setup new" else clean.uninstall_in_place()
    after = clean.state()
    clean.end_program()
    assert got == RUNNING, "%s over a running %s ended with status %d, expected %d" % (
        what, clean.releases[installed], got, RUNNING)
    assert after == before, "%s over a running %s changed the install: %s, before: %s" % (
        what, clean.releases[installed], after, before)
    if what == "setup new":
        assert clean.install("new") == INSTALLED, "with the program closed"
        assert_state(clean, "new", "the setup again, with the program closed")
    else:
        assert clean.uninstall_in_place() == INSTALLED, "with the program closed"
        left = clean.state()
        assert not left["entries"] and not left["shortcut"] and left["files"] == [
            "uninstall.exe"], "after the uninstall in place: %s" % left


def test_setup_beside_running_portable_program(clean):
    """With no install, but the zip's program running from a folder of its
    own, the silent setup ends with status 3 and writes nothing: the mark
    is the program's wherever it runs, and the setup does not rely on an
    installed uninstaller's own check."""
    portable = clean.unix_path(PORTABLE_WIN)
    os.makedirs(os.path.dirname(portable), exist_ok=True)
    shutil.copyfile(os.path.join(os.path.dirname(clean.releases["old"].setup),
                                 "quorvel-%s-windows-x64" % clean.releases["old"].version,
                                 "quorvel.exe"), portable)
    clean.start_program(PORTABLE_WIN)
    got = clean.install("new")
    after = clean.state()
    clean.end_program(PORTABLE_WIN)
    shutil.rmtree(os.path.dirname(portable))
    assert got == RUNNING, "the setup beside the running zip's program ended with status " \
        "%d, expected %d" % (got, RUNNING)
    assert not (after["entries"] or after["files"] or after["shortcut"]), \
        "the setup beside the running zip's program installed: %s" % after


# -- a file that cannot be written ------------------------------------------------


def test_unwritable_file_ends_with_status_5(clean):
    """A folder where the setup writes SOURCE.txt: the setup ends with
    status 5 and the entry has no DisplayVersion; the folder gone, the
    setup again installs the release whole."""
    obstacle = os.path.join(clean.instdir, "SOURCE.txt")
    os.makedirs(os.path.join(obstacle, "held"))
    with open(os.path.join(obstacle, "held", "file"), "w") as f:
        f.write("in the way\n")
    got = clean.install("new")
    state = clean.state()
    assert got == UNWRITTEN, "the setup ended with status %d, expected %d; installed: %s" % (
        got, UNWRITTEN, state)
    assert state["entries"] == 1 and state["DisplayVersion"] == ["(none)"], \
        "an incomplete install's entry: %s" % state
    shutil.rmtree(obstacle)
    assert clean.install("new") == INSTALLED, "the setup again, nothing in the way"
    assert_state(clean, "new", "the setup again, nothing in the way")



# -- run interactively ----------------------------------------------------------

SETUP_TITLE = "Installazione di Quorvel"


def setup_box(machine, process, exclude=()):
    """The setup's message box (its window titled as the setup, other than
    those in `exclude`), once it has the keyboard focus: its id."""
    def box():
        if process.poll() is not None:
            raise Failure("the setup ended with status %d before its message box showed"
                          % process.returncode)
        found = machine.prefix.window(machine.x11, SETUP_TITLE, exclude=exclude)
        return found and machine.x11.focus() == found[0] and found[0]
    return wait_until("the setup's message box with the keyboard focus", box, timeout=60)


# (id, installed first, running, the setup run interactively over it, the
# keys for each message box it shows in turn, its exit status)
INTERACTIVE = [
    # Riprova (the default button) with Quorvel still running asks again.
    ("running: Riprova, then Annulla", "old", True, "new", ("Return", "Escape"), RUNNING),
    ("newer installed: OK", "new", False, "old", ("Return",), NEWER),
]


@pytest.mark.parametrize("first, running, setup, keys, status",
                         [row[1:] for row in INTERACTIVE], ids=[row[0] for row in INTERACTIVE])
def test_interactive_setup_refuses_with_a_message(clean, first, running, setup, keys, status):
    """Run interactively, the setup says why it changes nothing before any
    page: a message box for each key, each one anew, then its exit status,
    and the install as it was."""
    installed_first(clean, first)
    if running:
        clean.start_program()
    before = clean.state()
    process = clean.prefix.start([clean.releases[setup].setup], "interactive-setup.log",
                                 beside=running)
    try:
        seen = []
        for key in keys:
            seen.append(setup_box(clean, process, exclude=seen))
            clean.x11.key(key)
        got = process.wait(timeout=30)
    finally:
        if process.poll() is None:
            process.kill()
    print("step interactive setup %s over %s, keys %s: status %d" % (
        clean.releases[setup], clean.releases[first], " ".join(keys), got), flush=True)
    after = clean.state()
    if running:
        clean.end_program()
    assert got == status, "the interactive setup ended with status %d, expected %d" % (
        got, status)
    assert after == before, "the interactive setup changed the install: %s, before: %s" % (
        after, before)
