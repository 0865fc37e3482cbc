#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The acceptance suite: the program driven as a person drives it, through
the accessibility bus, on a real display server.

Usage: acceptance.py x11|wayland PROGRAM
The environment's QUORVEL_FORM names the build's form.json, whence the
control table and the messages (tests/outside).

Each scenario of the table runs in a process of its own, inside its own
private D-Bus session bus (dbus-run-session), with its own display server
(Xvfb with a window manager for X11, headless weston for Wayland) and its
own program. When a scenario ends, every process it started must be gone.
A scenario that cannot run here without harm to the user's own session
(Orca's, where no PID namespace can be made and the user's own Orca runs) is
skipped with its reason, and the others run.
Exit status: 0 when no scenario failed, 1 when one failed, 77 (skipped)
when the display server cannot start.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

SKIPPED = 77           # the display server cannot start: the whole suite
SCENARIO_SKIPPED = 78  # this scenario alone
# Seconds for one scenario: one wait for something to come up (60 s at most,
# session.READY) and its outcomes, on a loaded 2-core machine. A scenario
# takes 1 to 5 s on an idle one.
SCENARIO_LIMIT = 120

# The table, the core's messages and the shared cases, as the other
# windows' runs read them (tests/outside): the build's form.json (QUORVEL_FORM)
# and tests/cases/window_cases.json.
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "outside"))
import outside  # noqa: E402

TABLE = {c.name: c for c in outside.controls()}
MESSAGES = outside.FORM["messages"]


def _case(name):
    with open(outside.WINDOW_CASES, encoding="utf-8") as f:
        cases = {case["name"]: case for case in json.load(f)["cases"]}
    if name not in cases:
        raise SystemExit("%s has no case %r" % (outside.WINDOW_CASES, name))
    return cases[name]


# The worked example at 6 dB: ζ, ft, A, R, RA typed; C1, C2, RB shown. The
# program finds fields by their accessible names, results by their
# descriptions.
WORKED_EXAMPLE = _case("worked example, 6 dB")
INPUTS = {TABLE[n].accessible_name: t for n, t in WORKED_EXAMPLE["inputs"].items()}
C1, C2, RB, R_SUGGESTED = (TABLE[n].accessible_description
                           for n in ("Label13", "Label19", "Label22", "Label28"))
RESULTS = {TABLE[n].accessible_description: t for n, t in WORKED_EXAMPLE["results"].items()}
# The worked example's results as the announcement of "Calcola" says them.
ANNOUNCED = outside.announcement("Command1", WORKED_EXAMPLE["results"])
# The focusable controls in tab order, each by the name a screen reader
# gives it: a field's accessible name, a button's caption.
TAB_ORDER = [c.accessible_name if c.kind == "Field" else c.caption
             for c in sorted(TABLE.values(), key=lambda c: c.tab) if c.tab >= 0]
BUTTONS = [c.caption for c in sorted(TABLE.values(), key=lambda c: c.tab)
           if c.kind == "Button"]
FIELDS_IN_TAB_ORDER = [c.accessible_name for c in sorted(TABLE.values(), key=lambda c: c.tab)
                       if c.kind == "Field"]
IMAGE_NAME = TABLE["Image1"].accessible_name

# Every kind of refusal: the field changed from the worked example, its text,
# and the exact message of the box. "Calcola" is pressed.
REFUSALS = [
    (kind, TABLE[field].accessible_name, text, message)
    for kind, field, text, message in [
        ("empty", "Text1", "", MESSAGES["calculate"]["Text1"]["empty"]),
        ("zero", "Text4", "0", MESSAGES["calculate"]["Text4"]["zero"]),
        ("bad character", "Text5", "10k", MESSAGES["calculate"]["Text5"]["character"]),
        ("negative", "Text3", "-3", MESSAGES["calculate"]["Text3"]["negative"]),
        ("too large", "Text2", "1e400", MESSAGES["calculate"]["Text2"]["tooLarge"]),
        ("out of scale", "Text5", "1e308", MESSAGES["outOfScale"]),
    ]]
OUT_OF_SCALE_GAIN = "6000"  # with RA "1e308", RB = RA (K - 1) is beyond a double


def fill(s, values):
    """Types each value whose field holds another text."""
    for name, text in values.items():
        field = s.field(name)
        if field.queryText().getText(0, -1) != text:
            s.type_into(field, text)


def results_shown(s, expected):
    return lambda: all(s.result(d).name == v for d, v in expected.items())


# -- scenarios ---------------------------------------------------------------

def worked_example(s):
    from session import wait_until
    fill(s, INPUTS)
    s.activate(s.button("Calcola"))
    wait_until("C1, C2 and RB of the worked example", results_shown(s, RESULTS))
    s.activate(s.button("R suggerita"))
    wait_until("R suggerita for ft 1000", results_shown(s, {R_SUGGESTED: "100E+02"}))


def refusals(s):
    from session import Failure
    for index, (kind, name, text, message) in enumerate(REFUSALS):
        values = dict(INPUTS)
        values[name] = text
        if kind == "out of scale":
            values[TABLE["Text3"].accessible_name] = OUT_OF_SCALE_GAIN
        fill(s, values)
        before = s.fields()
        s.press(s.button("Calcola"))
        box = s.wait_alert()
        s.find(s.roles.ROLE_LABEL, name=message, root=box)
        ok = s.button("OK", root=box)
        s.wait_ok_ready(ok, kind)
        if s.kind == "x11":
            s.key("Return" if index % 2 == 0 else "Escape")  # Enter one box, Esc the next
        else:
            s.press(ok)
        s.wait_no_alert()
        after = s.fields()
        if after != before:
            changed = {k: (before.get(k), v) for k, v in after.items() if before.get(k) != v}
            raise Failure("%s: the refusal changed fields: %s" % (kind, changed))


def keyboard_only(s):
    from session import Failure, wait_until
    order = []
    for _ in range(9):
        s.key("Tab")
        order.append(wait_until("the focus after Tab", s.focused_name))
    # From the first stop, nine Tabs go round to it again.
    expected = TAB_ORDER[1:] + TAB_ORDER[:1]
    if order != expected:
        raise Failure("Tab visited %s" % order)
    s.key("shift+Tab")
    s.wait_focus(s.button("Esci"), "Shift+Tab back to Esci")
    s.key("shift+Tab", "shift+Tab")
    s.wait_focus(s.button("Calcola"), "Shift+Tab back to Calcola")
    # From "Calcola", Tab on to each field in tab order, type its value with
    # real keys, and Tab on to "Calcola"; there Space calculates.
    s.key("Tab", "Tab", "Tab", "Tab")
    for name in FIELDS_IN_TAB_ORDER:
        field = s.field(name)
        s.wait_focus(field, "the focus in %r" % name)
        s.key("ctrl+a", "BackSpace")
        s.xdotool("type", "--delay", "10", "--", INPUTS[name])
        wait_until("%r to hold its value" % name,
                   lambda: field.queryText().getText(0, -1) == INPUTS[name])
        s.key("Tab")
    s.wait_focus(s.button("Calcola"), "the focus on Calcola")
    s.key("space")
    wait_until("the results after Space on Calcola", results_shown(s, RESULTS))


def reset(s):
    from session import wait_until
    fill(s, INPUTS)
    s.press(s.button("Calcola"))
    wait_until("the results", results_shown(s, RESULTS))
    s.press(s.button("Azzera"))
    wait_until("empty fields", lambda: all(v == "" for v in s.fields().values()))
    s.press(s.button("Calcola"))
    box = s.wait_alert()
    s.find(s.roles.ROLE_LABEL, name=MESSAGES["calculate"]["Text1"]["empty"], root=box)
    s.press(s.button("OK", root=box))
    s.wait_no_alert()


def italian(s):
    from session import wait_until
    fill(s, INPUTS)
    s.press(s.button("Calcola"))
    wait_until("results with the comma",
               results_shown(s, {d: v.replace(".", ",") for d, v in RESULTS.items()}))


def close_through_frame(s):
    from session import Failure
    # The window manager closes the window as its frame's close button does.
    subprocess.run(["wmctrl", "-c", "Quorvel"], env=s.env, check=True)
    status = s.program_exit()
    if status != 0:
        raise Failure("closing through the frame ended the program with status %d" % status)


def names_for_a_screen_reader(s):
    from session import Failure, wait_until
    for name in INPUTS:
        field = s.field(name)
        labels = [t for r in field.getRelationSet()
                  if r.getRelationType() == s.roles.RELATION_LABELLED_BY
                  for t in (r.getTarget(i) for i in range(r.getNTargets()))]
        if not labels or any(label.name != name for label in labels):
            raise Failure("%r is labelled by %s" % (name, [lb.name for lb in labels]))
    for name in BUTTONS:
        s.button(name)
    image = s.find(s.roles.ROLE_IMAGE, name=IMAGE_NAME)
    for part in ("R in serie", "Vi", "ingresso +", "C1", "Vo", "C2", "a massa", "RB",
                 "ingresso \u2212", "RA"):
        if part not in image.description:
            raise Failure("the schematic's description lacks %r: %r" % (part, image.description))
    for description in (C1, C2, RB, R_SUGGESTED):
        if s.result(description).name != "":
            raise Failure("%r is not empty at start" % description)
    fill(s, INPUTS)
    s.press(s.button("Calcola"))
    wait_until("each result read as its shown value", results_shown(s, RESULTS))


def box_is_announced(s):
    from session import Failure, wait_until
    seen = []

    def listen(event):
        # An announcement carries its text; other events name their source.
        if event.type.startswith("object:announcement"):
            seen.append((event.type, None, str(event.any_data)))
            return
        try:
            seen.append((event.type, event.source.getRole(), event.source.name))
        except Exception:  # an object gone before it was read
            seen.append((event.type, None, None))

    for kind in ("window:activate", "object:state-changed:showing", "object:announcement"):
        s.registry.registerEventListener(listen, kind)
    s.press(s.button("R suggerita"))
    box = s.wait_alert()
    # Orca speaks an alert when its window is activated. Headless weston has
    # no keyboard, so no window is ever activated there: the alert's window
    # showing is what is sent.
    opened = "window:activate" if s.kind == "x11" else "object:state-changed:showing"
    try:
        wait_until(opened + " of the alert", lambda: any(
            t.startswith(opened) and r == s.roles.ROLE_ALERT for t, r, _ in seen))
    except Failure:
        raise Failure("no %s of the alert; events seen: %s" % (opened, seen))
    s.press(s.button("OK", root=box))
    s.wait_no_alert()
    # Results are announced without the focus moving: an announcement
    # (Qt 6.8) or a notification that shows (Qt 6.4).
    del seen[:]
    fill(s, INPUTS)
    s.press(s.button("Calcola"))

    def results_announced():
        for t, role, text in seen:
            if t.startswith("object:announcement") or (
                    t.startswith("object:state-changed:showing")
                    and role == s.roles.ROLE_NOTIFICATION):
                if ANNOUNCED in (text or ""):
                    return True
        return False
    try:
        wait_until("the results announced", results_announced)
    except Failure:
        raise Failure("no announcement of the results; events seen: %s" % seen)
    print("events seen:", sorted({t for t, _, _ in seen}))


def orca_speaks(s):
    from session import Failure, wait_until
    orca = s.orca
    try:
        # The refused "R suggerita", right after start.
        mark = orca.mark()
        s.key("space")
        orca.expect(mark, "alert Quorvel", MESSAGES["suggest"]["Text2"]["empty"],
                    ("OK push button", "OK button"))  # Orca 43, Orca 47
        s.key("Escape")
        s.wait_no_alert()
        # Each field's meaning and unit when it takes the focus, typed with
        # real keys; then Space on "Calcola" and the results spoken.
        for name in FIELDS_IN_TAB_ORDER:
            mark = orca.mark()
            s.key("Tab")
            orca.expect(mark, name + " text")
            s.key("ctrl+a", "BackSpace")
            s.xdotool("type", "--delay", "10", "--", INPUTS[name])
        mark = orca.mark()
        s.key("Tab")
        orca.expect(mark, ("Calcola push button", "Calcola button"))
        mark = orca.mark()
        s.key("space")
        orca.expect(mark, *outside.announcement_parts("Command1", WORKED_EXAMPLE["results"]))
        if not s.button("Calcola").getState().contains(s.roles.STATE_FOCUSED):
            raise Failure("the focus left Calcola")
        wait_until("the results", results_shown(s, RESULTS))
    finally:
        orca.stop()


class Scenario:
    def __init__(self, name, servers, run, env=None, orca=False):
        self.name, self.servers, self.run, self.env = name, servers, run, env or {}
        self.orca = orca  # Orca starts before the program, as on a desktop


BOTH = ("x11", "wayland")
SCENARIOS = [
    Scenario("worked example, typed end to end", BOTH, worked_example),
    Scenario("every kind of refusal", BOTH, refusals),
    Scenario("keyboard only, from the start", ("x11",), keyboard_only),
    Scenario("reset, then calculate", BOTH, reset),
    Scenario("Italian number settings", BOTH, italian, {"LC_ALL": "it_IT.UTF-8"}),
    Scenario("closing through the frame", ("x11",), close_through_frame),
    Scenario("names for a screen reader", BOTH, names_for_a_screen_reader),
    Scenario("the box and the results are announced", BOTH, box_is_announced),
    Scenario("Orca speaks the fields, the refusal and the results", ("x11",), orca_speaks,
             orca=True),
]


# -- running -------------------------------------------------------------------

def run_one(kind, program, name):
    """Inside the scenario's own bus: runs it and returns the exit status."""
    import session
    scenario = next(s for s in SCENARIOS if s.name == name)
    s = session.Session(kind, program, scenario.env)
    try:
        s.start_display()
        s.enable_accessibility()
        if scenario.orca:
            import orca_client
            s.orca = orca_client.Orca(s)
            s.orca.start()
        s.start_program()
        scenario.run(s)
        return 0
    except session.Skip as e:
        print("SKIP:", e)
        return SKIPPED
    except session.SkipScenario as e:
        print("SKIP:", e)
        return SCENARIO_SKIPPED
    except Exception as e:  # a failure, or a tool that broke: both fail the scenario
        import traceback
        print("FAIL:", e if isinstance(e, session.Failure) else traceback.format_exc())
        for log in ("program.log", "orca.log"):
            text = s.log(log).strip()
            if text:
                print("--- %s:\n%s" % (log, text[-2000:]))
        return 1
    finally:
        s.stop()


def processes_in_session(sid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
            fields = stat[stat.rindex(")") + 2:].split()
            if int(fields[3]) == sid and fields[0] != "Z":
                found.append("%s %s" % (entry, stat[stat.index("(") + 1:stat.rindex(")")]))
        except (OSError, ValueError, IndexError):
            continue
    return found


def run_in_session(argv, limit, what, grace=5.0):
    """Runs this Python with `argv` in a private D-Bus session
    (dbus-run-session) of its own, with a runtime directory of its own: the
    accessibility bus keeps its socket there, and removes it when it ends, so
    a shared one would be removed under another run's feet, or under the
    desktop's own. Gives back the exit status and the output, without the
    buses' own chatter; `what` names the run in the message of one that went
    past `limit` seconds. Every process the run started must be gone within
    `grace` seconds of its end; those left are ended and fail it."""
    runtime = tempfile.mkdtemp(prefix="quorvel-session-")
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=runtime)
    child = subprocess.Popen(
        ["dbus-run-session", "--", sys.executable] + argv,
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True, env=env)
    try:
        output, _ = child.communicate(timeout=limit)
        status = child.returncode
    except subprocess.TimeoutExpired:
        os.killpg(child.pid, 9)
        output, _ = child.communicate()
        status = 1
        output += b"\nFAIL: %s ran past %d s" % (what.encode(), limit)
    text = "\n".join(line for line in output.decode("utf-8", "replace").splitlines()
                     if not re.search(r"dbus-daemon\[\d+\]|SpiRegistry daemon", line))
    deadline = time.monotonic() + grace
    while processes_in_session(child.pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    left = processes_in_session(child.pid)
    if left:
        try:
            os.killpg(child.pid, 9)
        except ProcessLookupError:
            pass
        status = 1
        text += "\nFAIL: processes left running: %s" % left
    shutil.rmtree(runtime, ignore_errors=True)
    return status, text


def run_all(kind, program):
    rows = [s for s in SCENARIOS if kind in s.servers]
    passed = failed = skipped = 0
    for scenario in rows:
        started = time.monotonic()
        status, text = run_in_session(
            [os.path.abspath(__file__), "--scenario", scenario.name, kind, program],
            SCENARIO_LIMIT, "the scenario")
        if status == SKIPPED:
            print(text)
            print("acceptance_%s skipped: the display server cannot start" % kind)
            return SKIPPED
        verdict = {0: "ok", SCENARIO_SKIPPED: "skipped"}.get(status, "FAILED")
        print("[%s] %s (%.1f s)" % (verdict, scenario.name, time.monotonic() - started))
        if text.strip():
            print("    " + text.strip().replace("\n", "\n    "))
        passed += status == 0
        skipped += status == SCENARIO_SKIPPED
        failed += status not in (0, SCENARIO_SKIPPED)
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--scenario":
        sys.exit(run_one(sys.argv[3], sys.argv[4], sys.argv[2]))
    if len(sys.argv) != 3 or sys.argv[1] not in ("x11", "wayland"):
        sys.exit(__doc__)
    sys.exit(run_all(sys.argv[1], os.path.abspath(sys.argv[2])))
