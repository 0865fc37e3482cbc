# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows installer (QUORVEL_SETUP, quorvel-VERSION-windows-x64-setup.exe)
under wine, as a user without administrator rights meets it: a silent
install into the per-user programs folder, the Start-menu shortcut, the
entry in "Apps & features", the installed program started through that
shortcut on the module's X display, and the silent uninstall through the
command that entry registers, after which nothing of ours is left in the
prefix and every wine process of it ends on its own.

The prefix (QUORVEL_WINEPREFIX) is the test's own; one that holds Quorvel
files or keys of an earlier run, or user folders that lead nowhere, is made
anew. The install is made once for the module; the tests of the installed
state come first in this file, those of the uninstall (made once, by the
first test that asks for it) last, as pytest runs them."""

import os
import re
import time

import pytest

from harness.process import Failure, wait_until
from harness.table import SOURCE
from harness.wine import machine, read_link

pytestmark = pytest.mark.x11(tools=("wmctrl",))
WINE_LOCALE = "C.UTF-8"
APP_ID = "org.quorvel.Quorvel"
PUBLISHER = "The Quorvel developers"
UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + APP_ID
INSTALLED_FILES = ("COPYING.txt", "LiberationSans-COPYING.txt", "README.md", "SOURCE.txt",
                   "THIRD-PARTY-NOTICES.txt", "quorvel.exe", "uninstall.exe")
# Where each installed text comes from: the source tree, Debian, or the
# files the build staged for the setup and the zip ("stage").
ORIGINS = {
    "COPYING.txt": os.path.join(SOURCE, "LICENSES", "GPL-3.0-or-later.txt"),
    "LiberationSans-COPYING.txt": "/usr/share/doc/fonts-liberation2/copyright",
    "README.md": "stage",
    "SOURCE.txt": "stage",
    "THIRD-PARTY-NOTICES.txt": "stage",
}
IDLE = 60.0  # seconds for wine's processes to end once the last program has


# -- the prefix seen from the host ---------------------------------------------


def files_and_folders(prefix):
    """The prefix's files (symbolic links among them) and folders under
    drive_c, as paths relative to it."""
    root = os.path.join(prefix.path, "drive_c")
    files, folders = set(), set()
    for top, dirs, names in os.walk(root):
        rel = os.path.relpath(top, root)
        folders.add(rel)
        for name in names + [d for d in dirs if os.path.islink(os.path.join(top, d))]:
            files.add(os.path.normpath(os.path.join(rel, name)))
    return files, folders


def registry_lines(prefix, pattern):
    """The lines of the registry files that match a pattern."""
    found = []
    for name in ("user.reg", "system.reg"):
        try:
            with open(os.path.join(prefix.path, name), encoding="utf-8",
                      errors="replace") as f:
                found += ["registry %s:%d: %s" % (name, number, line.rstrip())
                          for number, line in enumerate(f, 1) if re.search(pattern, line, re.I)]
        except OSError:
            continue
    return found


def parse_reg_query(out):
    """reg query's values, "    NAME    TYPE    DATA" with four blanks
    around each column: {NAME: "TYPE DATA"}."""
    values = {}
    for line in out.splitlines():
        line = line.rstrip("\r")
        m = re.match(r"^ {4}([^ ].*[^ ]|[^ ]) {4}(REG_[A-Z_]+) {4}(.*)$", line) or \
            re.match(r"^ {4}([^ ].*[^ ]|[^ ]) {4}(REG_[A-Z_]+) {4}()$", line)
        if m:
            values[m.group(1)] = "%s %s" % (m.group(2), m.group(3))
    return values


class Installation:
    """The prefix with the setup run silently in it."""

    def __init__(self, prefix, setup):
        self.prefix = prefix
        self.setup = setup
        name = os.path.basename(setup)
        m = re.match(r"^quorvel-(.+)-windows-x64-setup\.exe$", name)
        if not m:
            raise Failure("%s is not named quorvel-VERSION-windows-x64-setup.exe" % name)
        self.version = m.group(1)
        self.stage = os.path.join(os.path.dirname(setup), "quorvel-%s-windows-x64" % self.version)
        self.removed = False
        # Debian's wine runs 64-bit programs only (32-bit ones need wine32 of
        # the i386 architecture), and an installer that cannot start still
        # ends with 0.
        kind = machine(setup)
        if kind != "x86-64":
            raise Failure("the installer is a Windows program for %s, not x86-64; Debian's "
                          "wine64 cannot run it (NSIS makes an x86-64 one with: Target "
                          "amd64-unicode)" % kind)
        t = time.monotonic()
        self.find_folders()
        prefix.wait_idle("after the prefix was made", timeout=IDLE)
        left = self.traces() + self.broken_links()
        if left:
            print("The prefix holds Quorvel files or keys of an earlier run, or folders that "
                  "lead nowhere; making it anew:\n  " + "\n  ".join(left), flush=True)
            prefix.make_anew()
            prefix.run("cmd.exe", "/c", "exit")
            prefix.wait_idle("after the prefix was made anew", timeout=IDLE)
        self.files_before, self.folders_before = files_and_folders(prefix)
        print("prefix ready in %.1f s: install folder %s" % (time.monotonic() - t,
                                                             self.instdir_win), flush=True)
        t = time.monotonic()
        self.status, self.out = prefix.run(setup, "/S", check=False)
        print("silent install took %.1f s" % (time.monotonic() - t), flush=True)
        self.query_status, self.query = prefix.run("reg", "query", UNINSTALL_KEY, timeout=60,
                                                   check=False)
        self.values = parse_reg_query(self.query) if self.query_status == 0 else None

    def find_folders(self):
        _, out = self.prefix.run("cmd.exe", "/c", "echo %LOCALAPPDATA%&echo %APPDATA%")
        lines = [line.strip("\r") for line in out.splitlines() if line.strip()]
        if len(lines) < 2:
            raise Failure("cmd.exe gave no %%LOCALAPPDATA%% and %%APPDATA%%: %r" % out)
        localappdata, appdata = lines[-2], lines[-1]
        self.instdir_win = localappdata + "\\Programs\\Quorvel"
        self.lnk_win = appdata + "\\Microsoft\\Windows\\Start Menu\\Programs\\Quorvel.lnk"
        self.instdir = self.unix_path(self.instdir_win)
        self.lnk = self.unix_path(self.lnk_win)

    def unix_path(self, path):
        """A Windows path C:\\... as the path in the prefix."""
        path = path.replace("\\", "/")
        if not re.match(r"^[Cc]:/", path):
            raise Failure("not on drive C: %s" % path)
        return os.path.join(self.prefix.path, "drive_c", path[3:])

    def traces(self):
        """Quorvel's traces in the prefix: files under the install folder and
        the Start menu's shortcut, and lines of the registry files that name
        the program or NSIS's uninstaller."""
        found = []
        for path in (self.instdir, self.lnk):
            if os.path.lexists(path):
                found.append("file " + path)
                for top, dirs, names in os.walk(path):
                    found += ["file " + os.path.join(top, n) for n in dirs + names]
        return found + registry_lines(self.prefix, r"quorvel|~nsu")

    def broken_links(self):
        """User folders that lead nowhere: the prefix was made with another
        home."""
        users = os.path.join(self.prefix.path, "drive_c", "users")
        if not os.path.isdir(users):
            return []
        folders = [users] + [os.path.join(users, d) for d in sorted(os.listdir(users))
                             if os.path.isdir(os.path.join(users, d))]
        found = []
        for top in folders:
            for name in sorted(os.listdir(top)):
                path = os.path.join(top, name)
                if os.path.islink(path) and not os.path.exists(path):
                    found.append("link %s -> %s" % (path, os.readlink(path)))
        return found

    def program_pids(self):
        """The processes of the prefix that are the installed program."""
        return self.prefix.processes_of(self.instdir_win + "\\quorvel.exe")


class Uninstall:
    """The silent uninstall through the registered quiet command, and what
    it leaves. Each wait that runs out is noted for the tests to report."""

    def __init__(self, installation):
        self.installation = installation
        prefix = installation.prefix
        self.idle_failures = []
        self.left_after_wait = []
        installation.removed = True
        t = time.monotonic()
        quiet = (installation.values or {}).get("QuietUninstallString", "")
        m = re.match(r'^REG_SZ "([^"]+)" (.*)$', quiet)
        if m:
            self.command = [m.group(1)] + m.group(2).split()
        else:
            self.command = None
            # Without one, the uninstaller all the same, so that the other
            # checks still see what it leaves.
            prefix.run(installation.instdir_win + "\\uninstall.exe", "/S", timeout=60,
                       check=False)
        self.status, self.out = prefix.run(*self.command, timeout=60, check=False) \
            if self.command else (None, "")
        # The uninstaller runs from a copy of itself in the temporary folder,
        # and the command returns before that copy is done: wait for our
        # files to go.
        try:
            wait_until("the install folder and the shortcut to go", lambda: not (
                os.path.exists(installation.instdir) or os.path.exists(installation.lnk)),
                timeout=60, interval=0.2)
        except Failure:
            self.left_after_wait = [p for p in (installation.instdir, installation.lnk)
                                    if os.path.exists(p)]
        self.wait_idle("after the uninstall")
        print("silent uninstall took %.1f s" % (time.monotonic() - t), flush=True)
        # The uninstaller's copy of itself is removed at the next start of
        # Windows, as the uninstaller asked: start it anew.
        self.restart_status, self.restart_out = prefix.run("wineboot", "-r", timeout=60,
                                                           check=False)
        self.wait_idle("after the restart")
        # The registry files are written once the wineserver has ended.
        self.query_status, self.query = prefix.run("reg", "query", UNINSTALL_KEY, timeout=60,
                                                   check=False)
        self.wait_idle("after the last registry query")
        self.files_after, folders_after = files_and_folders(prefix)
        root = os.path.join(prefix.path, "drive_c")
        # Empty folders are no one's: the per-user programs folder, which
        # Windows has from the start, and the uninstaller's emptied
        # temporary folder.
        empty = sorted(f for f in folders_after - installation.folders_before
                       if not os.listdir(os.path.join(root, f)))
        if empty:
            print("note: empty folders made by the install or uninstall: " + " ".join(empty))

    def wait_idle(self, what):
        try:
            self.installation.prefix.wait_idle(what, timeout=IDLE)
        except Failure as e:
            self.idle_failures.append(str(e))
            self.installation.prefix.end_all()


@pytest.fixture(scope="module")
def installation(wine_prefix, build):
    return Installation(wine_prefix, os.path.realpath(build.path("QUORVEL_SETUP")))


@pytest.fixture
def installed(installation):
    if installation.removed:
        raise Failure("the uninstall has run already: a test of the installed state comes "
                      "after those of the uninstall in this file")
    return installation


@pytest.fixture(scope="module")
def uninstalled(installation):
    return Uninstall(installation)


# -- the silent install ---------------------------------------------------------


def test_silent_install_ends_with_0(installed):
    assert installed.status == 0, "the silent install ended with status %d: %s" % (
        installed.status, installed.out)


def test_install_folder_holds_exactly_its_files(installed):
    """The program, its licence, the face's licence, the third-party
    notices, the directions to the source, the README and the
    uninstaller, and nothing else."""
    if not os.path.isdir(installed.instdir):
        users = os.path.join(installed.prefix.path, "drive_c", "users")
        raise Failure("no install folder %s after the silent install; the prefix's users "
                      "folder holds: %s" % (installed.instdir_win, sorted(
                          os.path.relpath(os.path.join(t, n), users)
                          for t, d, f in os.walk(users) for n in d + f)[:40]))
    seen = sorted(os.path.relpath(os.path.join(t, n), installed.instdir)
                  for t, d, f in os.walk(installed.instdir) for n in d + f)
    assert seen == sorted(INSTALLED_FILES), "install folder %s holds: %s; expected: %s" % (
        installed.instdir_win, seen, sorted(INSTALLED_FILES))


@pytest.mark.parametrize("exe", ["quorvel.exe", "uninstall.exe"])
def test_installed_program_is_x86_64(installed, exe):
    path = os.path.join(installed.instdir, exe)
    assert os.path.isfile(path), "%s is missing from the install folder" % exe
    assert machine(path) == "x86-64", "%s is not an x86-64 Windows program" % exe


@pytest.mark.parametrize("name", sorted(ORIGINS))
def test_installed_text_is_its_origin(installed, name):
    origin = ORIGINS[name]
    if origin == "stage":
        origin = os.path.join(installed.stage, name)
    path = os.path.join(installed.instdir, name)
    assert os.path.isfile(path), "%s is missing from the install folder" % name
    with open(path, "rb") as f, open(origin, "rb") as g:
        assert f.read() == g.read(), "%s differs from %s" % (name, origin)


# -- the Start-menu shortcut ----------------------------------------------------


@pytest.mark.parametrize("part", ["target", "working folder", "icon", "arguments"])
def test_start_menu_shortcut(installed, part):
    """The shortcut starts the installed program in its folder, with its
    icon and no arguments."""
    if not os.path.isfile(installed.lnk):
        folder = os.path.dirname(installed.lnk)
        raise Failure("no Start-menu shortcut %s; the Start menu holds: %s" % (
            installed.lnk_win, sorted(os.listdir(folder)) if os.path.isdir(folder) else []))
    link = read_link(installed.lnk)
    program = installed.instdir_win + "\\quorvel.exe"
    got, want = {
        "target": (link.get("target"), program),
        "working folder": (link.get("workdir"), installed.instdir_win),
        "icon": ("%s,%s" % (link.get("icon"), link.get("index")), program + ",0"),
        "arguments": (link.get("arguments", ""), ""),
    }[part]
    assert got == want, "shortcut %s: %r, expected %r" % (part, got, want)


# -- the entry in "Apps & features" --------------------------------------------


def registry_values(installed):
    if installed.values is None:
        raise Failure("no registry key %s: %s" % (UNINSTALL_KEY, installed.query))
    return installed.values


ENTRY = [
    ("DisplayName", "REG_SZ Quorvel"),
    ("DisplayVersion", "REG_SZ {version}"),
    ("Publisher", "REG_SZ " + PUBLISHER),
    ("DisplayIcon", 'REG_SZ "{instdir}\\quorvel.exe",0'),
    ("InstallLocation", "REG_SZ {instdir}"),
    ("UninstallString", 'REG_SZ "{instdir}\\uninstall.exe"'),
    ("QuietUninstallString", 'REG_SZ "{instdir}\\uninstall.exe" /S'),
    ("NoModify", "REG_DWORD 0x1"),
    ("NoRepair", "REG_DWORD 0x1"),
]


@pytest.mark.parametrize("name, want", ENTRY, ids=[name for name, _ in ENTRY])
def test_apps_and_features_value(installed, name, want):
    want = want.format(version=installed.version, instdir=installed.instdir_win)
    got = registry_values(installed).get(name, "(absent)")
    assert got == want, "registry %s = %s, expected %s" % (name, got, want)


def test_apps_and_features_estimated_size(installed):
    """The size in KiB of the installed files, as "Apps & features" shows
    it, to within 8 KiB."""
    size = registry_values(installed).get("EstimatedSize", "(absent)")
    m = re.match(r"^REG_DWORD 0x([0-9a-fA-F]+)$", size)
    assert m, "registry EstimatedSize = %s, expected a REG_DWORD" % size
    kib = int(m.group(1), 16)
    total = sum(os.path.getsize(os.path.join(t, n))
                for t, _, names in os.walk(installed.instdir) for n in names)
    assert abs(kib - total // 1024) <= 8, "registry EstimatedSize = %d KiB, but the " \
        "installed files are %d KiB" % (kib, total // 1024)


# -- the installed program, started through its shortcut --------------------------


def test_installed_program_started_through_shortcut(installed, x11):
    """Started through the Start-menu shortcut, the installed program shows
    its window 'Quorvel', still runs with it 3 s later, and ends once the
    window manager closes it from its frame; then every wine process of the
    prefix ends on its own."""
    prefix = installed.prefix
    t = time.monotonic()
    status, out = prefix.run("start", installed.lnk_win, timeout=60, check=False)
    assert status == 0, "start %s failed: %s" % (installed.lnk_win, out)

    def window():
        return prefix.window(x11, "Quorvel", pids=installed.program_pids())
    try:
        found, _ = wait_until("the installed program's window", window, timeout=60)
    except Failure:
        raise Failure("no window 'Quorvel' of the installed program within 60 s of its start "
                      "through the shortcut (start said: %s); the prefix's processes: %s"
                      % (out, prefix.describe()))
    print("the installed program showed its window after %.1f s" % (time.monotonic() - t))
    time.sleep(3)
    assert window(), "the installed program's window is gone within 3 s"
    x11.close(found)
    try:
        wait_until("the installed program to end", lambda: not installed.program_pids(),
                   timeout=20, interval=0.1)
    except Failure:
        prefix.run("taskkill", "/f", "/im", "quorvel.exe", timeout=30, check=False)
        raise Failure("the installed program still runs 20 s after the window manager closed "
                      "its window")
    prefix.wait_idle("after the installed program ended", timeout=IDLE)


# -- the silent uninstall through the registered command --------------------------


def test_uninstall_through_registered_command(uninstalled):
    """The quiet uninstall command that the entry registers runs, and the
    install folder and the shortcut are gone within 60 s; Windows then
    starts anew, as the uninstaller asked."""
    assert uninstalled.command, "no quiet uninstall command registered"
    assert uninstalled.status == 0, "the registered quiet uninstall ended with status %d: %s" \
        % (uninstalled.status, uninstalled.out)
    assert not uninstalled.left_after_wait, "60 s after the uninstall, still there: %s" % (
        uninstalled.left_after_wait)
    assert uninstalled.restart_status == 0, "wineboot -r failed: %s" % uninstalled.restart_out


def test_registry_key_gone_after_uninstall(uninstalled):
    assert uninstalled.query_status != 0, "the registry key %s is still there: %s" % (
        UNINSTALL_KEY, uninstalled.query)


def test_no_added_file_left_after_uninstall(uninstalled):
    added = sorted(uninstalled.files_after - uninstalled.installation.files_before)
    assert not added, "files added by the install are left after the uninstall:\n  " + \
        "\n  ".join(added)


def test_nothing_names_quorvel_after_uninstall(uninstalled):
    """Nothing in the prefix's files or registry names the program."""
    left = uninstalled.installation.traces()
    assert not left, "left after the uninstall:\n  " + "\n  ".join(left)


def test_every_wine_process_ends_on_its_own(uninstalled):
    """After the uninstall, the restart and the last registry query, every
    wine process of the prefix has ended without being ended."""
    assert not uninstalled.idle_failures, "; ".join(uninstalled.idle_failures)
    assert not uninstalled.installation.prefix.processes(), "wine's processes of the prefix " \
        "are left: " + uninstalled.installation.prefix.describe()
