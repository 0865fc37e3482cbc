#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Orca reads the web page in a browser, as it reads the desktop window in
the acceptance suite: the page served from 127.0.0.1, the browser headed on
Xvfb with openbox and the accessibility bus turned on, Orca started first,
as on a desktop, and what Orca speaks read from its debug log. The page is
driven by keyboard alone, with real keys (XTest):

- "R suggerita" (the start focus) with ft empty: the refusal's message and
  its OK are spoken, and the box is an alert on the accessibility bus (in
  Chromium an alert, which Orca says; in Firefox a dialog whose ARIA role is
  alertdialog); Enter closes it and the button that has the focus again is
  spoken (in Chromium, where Orca 43 follows it without a word, Orca's own
  focus is on it);
- Tab to each field: its meaning and unit are spoken, with its role; the
  worked example is typed (ft 1000, A 0, R 10000; zeta and RA keep their
  start values);
- Tab to "Calcola", Space: C1, C2 and RB are spoken with meaning, unit and
  value (the browser's language is it-IT: the decimal comma), and the focus
  stays on the button;
- Shift+Tab back to "R suggerita", Space: the suggestion is spoken.

Each spoken text is looked for after the echo of the key that caused it,
so that nothing Orca was still reading from before (its reading of the page
on load) can be taken for it.

Usage: web_orca.py chromium|firefox SITE
Runs itself again inside a private D-Bus session (dbus-run-session) with a
runtime folder of its own; every process it started must be gone at its end.
Exit status: 0 passed, 1 failed, 77 when Xvfb cannot start here.
QUORVEL_ORCA_LOG=FILE keeps Orca's whole debug log in FILE.
"""

import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path[:0] = [HERE, os.path.join(TESTS, "outside"), os.path.join(TESTS, "web")]

SKIPPED = 77
# Seconds for the whole run: the display, Orca and the browser each given
# up to 60 s to come up on a loaded 2-core machine (session.READY), and the
# scenario's outcomes. It takes 12 to 16 s on an idle machine.
RUN_LIMIT = 240
LANGUAGE = "it-IT"
# The suggestion for ft 1000 Hz (no decimals: the same in every language).
SUGGESTED = "100E+02"
# What Orca says of a key as it echoes it.
ECHO = {"Tab": "tab", "shift+Tab": "left shift", "space": "space", "Return": "return"}


class Page:
    """The page as Orca presents it, and the keys a person presses."""

    def __init__(self, s, browser):
        import outside
        self.s, self.browser, self.orca = s, browser, s.orca
        table = {c.name: c for c in outside.controls()}
        self.field_names = {n: table[n].accessible_name for n in outside.START_TEXTS}
        # The refusal of "R suggerita" with ft empty, from the core's messages.
        self.empty_cutoff = outside.FORM["messages"]["suggest"]["Text2"]["empty"]
        # The parts of a button's announcement of its results (each one's
        # meaning, unit and value), each to be spoken.
        self.announced = outside.announcement_parts
        self.inputs, self.results = outside.INPUTS, outside.RESULTS
        # The focusable controls in tab order, from the table.
        self.tab_order = [c.name for c in sorted(table.values(), key=lambda c: c.tab)
                          if c.tab >= 0]
        self.captions = {n: table[n].caption for n in self.tab_order}
        # Orca 43 says nothing of the focus coming back to the page from a
        # closed box in Chromium: the box's OK, where its focus was, is gone
        # from Chromium's tree, and Orca then moves its focus to the
        # focused control without speaking. There the run checks that Orca's
        # focus is on that control, and the next Tab that Orca goes on from it.
        self.silent_focus_return = browser.name == "chromium"
        self.key_mark = self.echo_at = 0

    def focus(self):
        return self.browser.evaluate("document.activeElement && document.activeElement.id")

    def press(self, key, *parts, what):
        """Presses a key and waits until Orca has spoken every part after
        that key's echo; a part that is a tuple is met by any one of its
        texts."""
        from session import Failure, wait_until
        mark = self.key_mark = self.orca.mark()
        self.s.key(key)
        echo = "'%s '" % ECHO[key]

        def after_echo():
            text = self.orca.text()[mark:]
            at = text.find("SPEECH OUTPUT: " + echo)
            return None if at < 0 else mark + at + len("SPEECH OUTPUT: ") + len(echo)
        try:
            self.echo_at = wait_until("Orca to echo %s" % key, after_echo)
        except Failure:
            raise Failure("%s: Orca did not echo %s; since the key it spoke: %r" % (
                what, key, self.orca.spoken(mark)))
        self.expect_more(*parts, what=what)

    def expect_more(self, *parts, what):
        """Waits until Orca has spoken every part since the last key's echo."""
        from session import Failure, wait_until

        def said(part, spoken):
            return any(p in spoken for p in part) if isinstance(part, tuple) else part in spoken
        try:
            wait_until("Orca to speak %s" % (parts,),
                       lambda: all(said(p, self.orca.spoken(self.echo_at)) for p in parts))
        except Failure:
            raise Failure("%s: Orca did not speak %s; since the key it spoke: %r" % (
                what, parts, self.orca.spoken(self.key_mark)))

    def button_spoken(self, name):
        return ("%s push button" % self.captions[name], "%s button" % self.captions[name])

    def field_spoken(self, name):
        return ("%s entry" % self.field_names[name], "%s text" % self.field_names[name])

    def wait_focus(self, name, what):
        from session import Failure, wait_until
        try:
            wait_until("the focus on %s" % name, lambda: self.focus() == name)
        except Failure:
            raise Failure("%s: the focus is on %r, not on %s" % (what, self.focus(), name))

    def check_alert(self):
        """The message box on the accessibility bus: an alert (Chromium's
        role for alertdialog) or a dialog whose ARIA role is alertdialog
        (Firefox's), named Quorvel. Returns whether it is an alert."""
        from session import Failure, walk, wait_until
        import pyatspi

        def box():
            for app in pyatspi.Registry.getDesktop(0):
                if app is None or app.name == "orca":
                    continue
                for obj in walk(app):
                    if obj.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG) \
                            and obj.name == "Quorvel" \
                            and obj.getState().contains(pyatspi.STATE_SHOWING):
                        return obj
            return None
        found = wait_until("the message box on the accessibility bus", box)
        attributes = dict(a.split(":", 1) for a in found.getAttributes() if ":" in a)
        if found.getRole() != pyatspi.ROLE_ALERT and attributes.get("xml-roles") != "alertdialog":
            raise Failure("the message box is a %s with the ARIA role %r, not an alert" % (
                found.getRoleName(), attributes.get("xml-roles")))
        return found.getRole() == pyatspi.ROLE_ALERT

    def wait_loaded(self):
        """Orca has the page: it says it finished loading it, and then
        speaks the control with the focus, R suggerita."""
        from session import Failure, wait_until

        def presented():
            spoken = self.orca.spoken(0)
            at = spoken.find("Finished loading Quorvel")
            return at >= 0 and self.captions["Command4"] in spoken[at:]
        try:
            wait_until("Orca to present the page", presented, timeout=self.s.ready)
        except Failure:
            raise Failure("Orca did not present the loaded page; it spoke: %r"
                          % self.orca.spoken(0))

    def scenario(self):
        self.wait_focus("Command4", "at start")
        self.wait_loaded()
        # The refusal, right after start: "R suggerita" with ft empty. The
        # message and the OK are spoken in every engine; an engine that
        # exposes the box as an alert has Orca say so, with its title.
        self.press("space", self.empty_cutoff, ("OK push button", "OK button"),
                   what="the refusal of R suggerita")
        if self.check_alert():
            self.expect_more("alert Quorvel", what="the refusal, an alert on the bus")
        # Enter closes it; Orca follows the focus back to the button.
        if self.silent_focus_return:
            self.press("Return", what="Enter on the message box's OK")
            self.wait_orca_focus(self.captions["Command4"], "Enter on the message box's OK")
        else:
            self.press("Return", self.button_spoken("Command4"),
                       what="Enter on the message box's OK")
        self.wait_focus("Command4", "after the message box closed")
        # Each field when it takes the focus, typed with real keys.
        for name in self.tab_order[1:self.tab_order.index("Command1")]:
            self.press("Tab", self.field_spoken(name), what="Tab to %s" % name)
            self.wait_focus(name, "Tab to %s" % name)
            if name in self.inputs:
                self.s.key("ctrl+a", "BackSpace")
                self.s.xdotool("type", "--delay", "10", "--", self.inputs[name])
                self.wait_value(name, self.inputs[name])
        self.press("Tab", self.button_spoken("Command1"), what="Tab to Calcola")
        self.wait_focus("Command1", "Tab to Calcola")
        self.press("space", *self.announced("Command1", self.results), what="Space on Calcola")
        self.wait_focus("Command1", "after the results were spoken")
        # Back to "R suggerita", and its suggestion.
        for name in reversed(self.tab_order[:self.tab_order.index("Command1")]):
            self.press("shift+Tab", self.field_spoken(name) if name in self.field_names
                       else self.button_spoken(name), what="Shift+Tab to %s" % name)
        self.wait_focus("Command4", "Shift+Tab back to R suggerita")
        self.press("space", *self.announced("Command4", {"Label28": SUGGESTED}),
                   what="Space on R suggerita")
        self.wait_focus("Command4", "after the suggestion was spoken")

    def wait_orca_focus(self, name, what):
        """Orca's own focus (its locus of focus, as its log says) moved to
        the control of that name since the last key."""
        from session import Failure, wait_until
        moved = re.compile(r"Changing locusOfFocus from .* to \[[a-z ]+ \| %s\]" % re.escape(name))
        try:
            wait_until("Orca's focus on %s" % name,
                       lambda: moved.search(self.orca.text()[self.key_mark:]))
        except Failure:
            raise Failure("%s: Orca's focus did not move to %s" % (what, name))

    def wait_value(self, name, text):
        from session import Failure, wait_until
        value = "document.getElementById(%r).value" % name
        try:
            wait_until("%s to hold %r" % (name, text), lambda: self.browser.evaluate(value) == text)
        except Failure:
            raise Failure("%s holds %r after typing %r" % (name, self.browser.evaluate(value),
                                                          text))


def run_inside(engine, site):
    """Inside the run's own bus: the display, Orca, the server, the browser
    and the scenario; returns the exit status."""
    import browsers
    import orca_client
    import session
    from harness.serving import HoldingServer as Server
    s = session.Session("x11", None)
    server = browser = None
    mark = s.scratch
    try:
        s.start_display()
        s.enable_accessibility()
        s.orca = orca_client.Orca(s)
        s.orca.start()
        server = Server(os.path.realpath(site))
        env = dict(s.env, LANGUAGE=LANGUAGE.replace("-", "_"), **{browsers.MARK: mark})
        browser = browsers.ENGINES[engine](env, s.scratch, LANGUAGE)
        if engine == "chromium":
            # Chromium builds its page's accessibility tree only when asked.
            browser.extra_arguments = ["--force-renderer-accessibility"]
        browser.start()
        browser.open(server.url)
        session.wait_until("the page ready", lambda: browser.evaluate(
            "document.documentElement.dataset.quorvel") == "ready", timeout=session.READY)
        s.ready = session.READY
        try:
            Page(s, browser).scenario()
        finally:
            if os.environ.get("QUORVEL_ORCA_LOG"):
                with open(os.environ["QUORVEL_ORCA_LOG"], "w") as f:
                    f.write(s.orca.text())
        print("web_orca %s: passed" % engine)
        return 0
    except session.Skip as e:
        print("SKIP:", e)
        return SKIPPED
    except Exception as e:  # a failure, or a tool that broke: both fail the run
        import traceback
        print("FAIL:", e if isinstance(e, session.Failure) else traceback.format_exc())
        if browser:
            print("--- %s's log:\n%s" % (engine, browser.log_tail()))
        return 1
    finally:
        if getattr(s, "orca", None):
            s.orca.stop()
        if browser:
            browser.stop()
        if server:
            server.stop()
        browsers.end_marked(mark)
        s.stop()


def run(engine, site):
    import acceptance
    started = time.monotonic()
    status, text = acceptance.run_in_session(
        [os.path.abspath(__file__), "--inside", engine, site], RUN_LIMIT, "the run", grace=10)
    print(text.strip())
    print("(%.1f s)" % (time.monotonic() - started))
    return status if status in (0, SKIPPED) else 1


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--inside":
        sys.exit(run_inside(sys.argv[2], sys.argv[3]))
    if len(sys.argv) != 3 or sys.argv[1] not in ("chromium", "firefox"):
        sys.exit(__doc__)
    sys.exit(run(sys.argv[1], sys.argv[2]))
