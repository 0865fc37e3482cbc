# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Orca reads the web page in a browser, as it reads the desktop window in
test_desktop.py: the page served from 127.0.0.1 (`site`), the browser headed
on the module's Xvfb with openbox (`x11`) and the accessibility bus of the
run's own D-Bus session turned on (`desktop_bus`), Orca started first, as on
a desktop (`module_orca`), and what Orca speaks read from its debug log.
The page is driven by keyboard alone, with real keys (XTest):

- "R suggerita" (the start focus) with ft empty: the refusal's message and
  its OK are spoken, and the box is an alert on the accessibility bus (in
  Chromium an alert, which Orca says; in Firefox a dialog whose ARIA role is
  alertdialog); Enter closes it and the button that has the focus again is
  spoken (in Chromium, where Orca 43 follows it without a word, Orca's own
  focus is on it);
- Tab to each field: its meaning and unit are spoken, with its role; the
  worked example is typed (ft 1000, A 6, R 10000; zeta and RA keep their
  start values);
- Tab to "Calcola", Space: C1, C2 and RB are spoken with meaning, unit and
  value (the browser's language is it-IT: the decimal comma), and the focus
  stays on the button;
- Shift+Tab back to "R suggerita", Space: the suggestion is spoken.

Each spoken text is looked for after the echo of the key that caused it,
so that nothing Orca was still reading from before (its reading of the page
on load) can be taken for it. Orca's whole debug log stays in the module's
scratch folder (orca-debug.log).
"""

import re

import pytest

from harness.atspi import atspi, walk, wait_until
from harness.process import READY, Failure, Timeout

ENGINES = ("chromium", "firefox")
LANGUAGE = "it-IT"
# Chromium builds its page's accessibility tree only when asked.
CHROMIUM_ARGUMENTS = ("--force-renderer-accessibility",)
# The suggestion for ft 1000 Hz (no decimals: the same in every language).
SUGGESTED = "100E+02"
# Orca's log line at the end of its reading of the page on load (say all).
SAY_ALL_ENDED = re.compile(r"SayAll called for document content.*textLines complete", re.S)
# What Orca says of a key as it echoes it.
ECHO = {"Tab": "tab", "shift+Tab": "left shift", "space": "space", "Return": "return"}


@pytest.fixture(scope="module")
def reader(desktop_bus, x11, module_orca):
    """Orca on the module's display, before the browser starts."""
    return module_orca.start(x11.env)


@pytest.fixture(scope="module")
def browser(reader, engine, browser):
    """The browser started after Orca, so that Orca meets it as it comes.
    (`engine` named here: pytest finds an overridden fixture's own
    arguments, the engine among them, only through the one that overrides
    it.)"""
    return browser


class Page:
    """The page as Orca presents it, and the keys a person presses."""

    def __init__(self, x11, browser, orca, table):
        self.x11, self.browser, self.orca = x11, browser, orca
        controls = {c.name: c for c in table.controls()}
        self.field_names = {n: controls[n].accessible_name for n in table.start_texts}
        # The focusable controls in tab order, from the table.
        self.tab_order = [c.name for c in sorted(controls.values(), key=lambda c: c.tab)
                          if c.tab >= 0]
        self.captions = {n: controls[n].caption for n in self.tab_order}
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
        mark = self.key_mark = self.orca.mark()
        self.x11.key(key)
        echo = "'%s '" % ECHO[key]

        def after_echo():
            text = self.orca.text()[mark:]
            at = text.find("SPEECH OUTPUT: " + echo)
            return None if at < 0 else mark + at + len("SPEECH OUTPUT: ") + len(echo)
        try:
            self.echo_at = wait_until("Orca to echo %s" % key, after_echo)
        except Timeout:
            raise Failure("%s: Orca did not echo %s; since the key it spoke: %r" % (
                what, key, self.orca.spoken(mark)))
        self.expect_more(*parts, what=what)

    def expect_more(self, *parts, what):
        """Waits until Orca has spoken every part since the last key's echo."""
        def said(part, spoken):
            return any(p in spoken for p in part) if isinstance(part, tuple) else part in spoken
        try:
            wait_until("Orca to speak %s" % (parts,),
                       lambda: all(said(p, self.orca.spoken(self.echo_at)) for p in parts))
        except Timeout:
            raise Failure("%s: Orca did not speak %s; since the key it spoke: %r" % (
                what, parts, self.orca.spoken(self.key_mark)))

    def button_spoken(self, name):
        return ("%s push button" % self.captions[name], "%s button" % self.captions[name])

    def field_spoken(self, name):
        return ("%s entry" % self.field_names[name], "%s text" % self.field_names[name])

    def wait_focus(self, name, what):
        try:
            wait_until("the focus on %s" % name, lambda: self.focus() == name)
        except Timeout:
            raise Failure("%s: the focus is on %r, not on %s" % (what, self.focus(), name))

    def wait_orca_focus(self, name, what):
        """Orca's own focus (its locus of focus, as its log says) moved to
        the control of that name since the last key."""
        moved = re.compile(r"Changing locusOfFocus from .* to \[[a-z ]+ \| %s\]" % re.escape(name))
        try:
            wait_until("Orca's focus on %s" % name,
                       lambda: moved.search(self.orca.text()[self.key_mark:]))
        except Timeout:
            raise Failure("%s: Orca's focus did not move to %s" % (what, name))

    def wait_value(self, name, text):
        value = "document.getElementById(%r).value" % name
        try:
            wait_until("%s to hold %r" % (name, text), lambda: self.browser.evaluate(value) == text)
        except Timeout:
            raise Failure("%s holds %r after typing %r" % (name, self.browser.evaluate(value),
                                                          text))

    def alert_on_the_bus(self):
        """The message box on the accessibility bus: an alert (Chromium's
        role for alertdialog) or a dialog whose ARIA role is alertdialog
        (Firefox's), named Quorvel. Returns whether it is an alert."""
        pyatspi = atspi()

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
        assert found.getRole() == pyatspi.ROLE_ALERT or \
            attributes.get("xml-roles") == "alertdialog", \
            "the message box is a %s with the ARIA role %r, not an alert" % (
                found.getRoleName(), attributes.get("xml-roles"))
        return found.getRole() == pyatspi.ROLE_ALERT

    def wait_loaded(self):
        """Orca has the page: it says it finished loading it, and then
        speaks the control with the focus, R suggerita."""
        def presented():
            spoken = self.orca.spoken(0)
            at = spoken.find("Finished loading Quorvel")
            return at >= 0 and self.captions["Command4"] in spoken[at:]
        try:
            wait_until("Orca to present the page", presented, timeout=READY)
        except Timeout:
            raise Failure("Orca did not present the loaded page; it spoke: %r"
                          % self.orca.spoken(0))
        # Then it reads the whole page (say all). A key pressed meanwhile
        # stops the speech, but Orca may stay in say all a moment longer,
        # and a field that takes the focus then is left in browse mode,
        # where a typed digit is a command ("1": the next heading): the
        # keys wait for the reading's end, as its log says it.
        try:
            wait_until("Orca to read the page to its end", lambda: SAY_ALL_ENDED.search(
                self.orca.text()), timeout=READY)
        except Timeout:
            raise Failure("Orca did not end reading the page (no %r in its log)"
                          % SAY_ALL_ENDED.pattern)


def test_orca_reads_the_page_by_keyboard(browser, site, reader, x11, table):
    browser.open(site.url)
    wait_until("the page ready", lambda: browser.evaluate(
        "document.documentElement.dataset.quorvel") == "ready", timeout=READY)
    page = Page(x11, browser, reader, table)
    page.wait_focus("Command4", "at start")
    page.wait_loaded()
    # The refusal, right after start: "R suggerita" with ft empty. The
    # message and the OK are spoken in every engine; an engine that exposes
    # the box as an alert has Orca say so, with its title.
    page.press("space", table.messages["suggest"]["Text2"]["empty"],
               ("OK push button", "OK button"), what="the refusal of R suggerita")
    if page.alert_on_the_bus():
        page.expect_more("alert Quorvel", what="the refusal, an alert on the bus")
    # Enter closes it; Orca follows the focus back to the button.
    if page.silent_focus_return:
        page.press("Return", what="Enter on the message box's OK")
        page.wait_orca_focus(page.captions["Command4"], "Enter on the message box's OK")
    else:
        page.press("Return", page.button_spoken("Command4"), what="Enter on the message box's OK")
    page.wait_focus("Command4", "after the message box closed")
    # Each field when it takes the focus, typed with real keys.
    calcola = page.tab_order.index("Command1")
    for name in page.tab_order[1:calcola]:
        page.press("Tab", page.field_spoken(name), what="Tab to %s" % name)
        page.wait_focus(name, "Tab to %s" % name)
        if name in table.inputs:
            x11.key("ctrl+a", "BackSpace")
            x11.type(table.inputs[name])
            page.wait_value(name, table.inputs[name])
    page.press("Tab", page.button_spoken("Command1"), what="Tab to Calcola")
    page.wait_focus("Command1", "Tab to Calcola")
    page.press("space", *table.announcement_parts("Command1", table.results),
               what="Space on Calcola")
    page.wait_focus("Command1", "after the results were spoken")
    # Back to "R suggerita", and its suggestion.
    for name in reversed(page.tab_order[:calcola]):
        page.press("shift+Tab", page.field_spoken(name) if name in page.field_names
                   else page.button_spoken(name), what="Shift+Tab to %s" % name)
    page.wait_focus("Command4", "Shift+Tab back to R suggerita")
    page.press("space", *table.announcement_parts("Command4", {"Label28": SUGGESTED}),
               what="Space on R suggerita")
    page.wait_focus("Command4", "after the suggestion was spoken")
