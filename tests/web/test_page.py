# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The page at a desktop size in each engine, headed on Xvfb with openbox,
from a server of the test's own, driven from outside the browser as a
person drives it (real keys and clicks, XTest) and read back from the
screen by OCR and from the page's own elements, which give the exact texts
(harness/page.py). Each test loads the page itself:

- the window while the core is held back by the server (its WebAssembly,
  as the page names it): the page "loading", the window #Form1 drawn
  629 x 458 CSS pixels, centred, dark red to its right and bottom edges,
  the start texts there, every control's element at its box of the control
  table to the CSS pixel and every caption whole;
- the page's title is "Quorvel" and its icons are the program's own;
- the first focus on "R suggerita", Tab through the nine stops in the
  table's order and out of the window, Shift+Tab back and out before the
  first, while the core loads: the page traps no focus;
- the worked example typed with real keys and Calcola clicked with a real
  click while the core is held back: nothing yet; once the core has come
  the click runs: C1, C2 and RB by OCR and exactly, with the decimal comma
  of it-IT, each written once, the live region saying each result's
  meaning, unit and value once, the focus staying on Calcola;
- a second click with the same values is spoken anew: the live region
  emptied and given the results again;
- a refusal shows the modal dialog with the exact message and one OK; Enter
  closes it, or Esc; the focus goes back to Calcola, no field or result
  changes, and the live region says nothing;
- every case of the shared table (tests/cases/window_cases.json) typed into
  the real fields and its buttons clicked: the nine texts, or the message,
  exactly;
- offline: once the page's service worker controls the page the server
  stops, and the page opened from a link with a query still opens the
  window, which still calculates the worked example, by OCR and exactly,
  with the live region's words and the focus on Calcola;
- "Esci" ends the program: the window goes and the page says so; also while
  the core is held back, and the page stays closed once the core has come;
- a trap in the core (a WebAssembly.RuntimeError out of its design action)
  on a real click of Calcola takes the window away, and the page says why;
- no error or warning in the console in any of them.
"""

import json
import time

import pytest

from harness.browsers import LOAD_DEADLINE
from harness.page import (COUNT_CLICKS, FACES_IN, FORM, LIVE_REGION, POLL, STATUS_LINE,
                          WATCH_WRITES, Dialog, Page, announcements, hold_core, js_names,
                          red_box)
from harness.process import Failure, Timeout, wait_until
from harness.table import WINDOW_CASES

ENGINES = ("chromium", "firefox", "webkit")
# Milliseconds between keys: the worked example at a brisk typist's pace;
# the shared table's cases at the pace each engine keeps up with (WebKitGTK
# on a busy machine can lose a key repeated within a few tens of
# milliseconds).
KEY_DELAY = 60
CASE_KEY_DELAY = {"chromium": 8, "firefox": 8, "webkit": 30}
pytestmark = pytest.mark.x11(size=(1280, 1024), key_delay=KEY_DELAY)

# The decimal separator the page writes results with under it-IT.
SEPARATOR = ","
# The line the page shows once the program has ended says that it was
# closed ("chiuso"); once it has stopped on an error, that it "si è fermato
# per un errore".
CLOSED_WORD = "chius"
STOPPED_WORDS = "fermato per un errore"
# A trap as the engines word one, the most common of them.
TRAP = "Out of bounds memory access"
# The core's export that runs a design action (web/core_exports.cpp), and
# the global that makes the core's module (quorvel-core.js).
DESIGN_ACTION = "quorvel_act"
CORE_FACTORY = "QuorvelCore"
# The query of a link to the page, as another site or a message may add.
LINK_QUERY = "?da=link"
# The query that makes the probe below watch the core's load, and the one
# that makes it set the trap too.
WATCH_QUERY = "?quorvel-run=watch"
TRAP_QUERY = "?quorvel-run=trap"

# Set before the page's own scripts, on every later load, and idle unless
# the page's address carries WATCH_QUERY or TRAP_QUERY: the core's module
# factory (emscripten's MODULARIZE, the global CORE_FACTORY) is caught as
# the core's script defines it; window.quorvelRunCore tells that the core
# has loaded. With TRAP_QUERY the module's design action throws the trap
# the engines throw on a memory access out of bounds, through the page's
# own handling of a call into the core; window.quorvelRunTrap tells that
# the module went through it.
PROBE_SCRIPT = """(function () {
  var query = location.search;
  if (query != %(watch)s && query != %(trap)s) return;
  var factory, action = %(action)s, trap = %(trap_text)s;
  Object.defineProperty(window, %(factory)s, {
    configurable: true,
    get: function () { return factory; },
    set: function (original) {
      factory = function () {
        return original.apply(this, arguments).then(function (module) {
          window.quorvelRunCore = true;
          if (query == %(trap)s && typeof module[action] === "function") {
            module[action] = function () { throw new WebAssembly.RuntimeError(trap); };
            window.quorvelRunTrap = true;
          }
          return module;
        });
      };
    }
  });
})();""" % {"action": json.dumps("_" + DESIGN_ACTION), "trap_text": json.dumps(TRAP),
            "factory": json.dumps(CORE_FACTORY), "watch": json.dumps(WATCH_QUERY),
            "trap": json.dumps(TRAP_QUERY)}


@pytest.fixture(scope="module")
def probe(browser, site, x11, module_scratch, table):
    """PROBE_SCRIPT set in the module's browser for every later load. A
    MiniBrowser takes it once it has a page: it gets the site first."""
    if browser.name == "webkit" and not browser.connection:
        Page(browser, x11, module_scratch, table).go(site.url)
    browser.preload(PROBE_SCRIPT)


def closed_line(page):
    """The page's line once the program is closed, if it is."""
    line = page.status_line()
    return line if CLOSED_WORD in line.lower() and page.state() == "closed" else None


def calculate(page, view, what):
    """The worked example through the screen (real keys and click, OCR),
    and in the page: the nine texts, the live region, the focus."""
    view.calculate()
    page.check_texts(dict(view.typed, **page.expected), "%s, after Calcola" % what)
    page.live_region_says("Command1", page.expected, "%s, after Calcola" % what)
    page.ok("%s: the page holds the worked example's texts, the live region says each "
            "result's meaning, unit and value, and the focus stays on Calcola" % what)


def type_worked_example(page, view, delay=KEY_DELAY):
    """The worked example typed with real keys `delay` ms apart, each field
    waited on in the page; the nine texts it makes."""
    page.display.key_delay = str(delay)
    try:
        for name, text in page.table.inputs.items():
            view.type_into(name, text)
    finally:
        page.display.key_delay = str(KEY_DELAY)
    view.typed = dict(page.table.start_texts, **page.table.inputs)
    return view.typed


def click_calcola(page, view, what):
    """A real click on Calcola, waited for until the page has seen it."""
    before = page.clicks()
    view.click("Command1")
    page.wait_click("%s: the click on Calcola" % what, before)


# -- the window --------------------------------------------------------------------

def test_window_while_the_core_loads(page, held_site):
    wasm = hold_core(held_site)
    what = "first visit, %s held back" % wasm
    view = page.open(held_site.url, what, held=held_site)
    page.check_start(view, what)
    page.check_layout(what)
    if page.state() != "loading":
        raise Failure("%s: the page is %r after the checks, not loading" % (what, page.state()))
    page.no_errors(what)


def test_title_and_icons(page, site, build):
    page.open(site.url, "the page")
    page.check_title_and_icon(site.url, build.path("QUORVEL_IMAGES"))


def test_tab_order(page, held_site, x11):
    """Tab and Shift+Tab with real keys, while the core loads: the nine
    stops in the table's order, and on out of the window at either end."""
    wasm = hold_core(held_site)
    view = page.open(held_site.url, "first visit, %s held back" % wasm, held=held_site)
    order = view.tab_order
    if page.focus() != order[0]:
        raise Failure("the initial focus is on %r, expected %s" % (page.focus(), order[0]))

    def step(key, old, new):
        x11.key(key)
        try:
            wait_until("%s from %s" % (key, old), lambda: page.focus() != old, timeout=5,
                       interval=POLL)
        except Timeout:
            raise Failure("%s from %s did not move the focus" % (key, old))
        # A key repeated before the focus settled could skip a stop.
        time.sleep(0.02)
        now = page.focus()
        if new is None:
            if now in order:
                raise Failure("%s from %s put the focus on %s: the page keeps the focus "
                              "in the window" % (key, old, now))
            return now
        if now != new:
            raise Failure("%s from %s put the focus on %r, expected %s" % (key, old, now, new))
        return now

    for old, new in zip(order, order[1:]):
        step("Tab", old, new)
    forward = step("Tab", order[-1], None)
    # Back into the window with a real click into the last field, and on to
    # the last stop, then back through every one. The focus beyond the
    # window may have scrolled the page: the click goes where the field is.
    fields = [n for n in order if n.startswith("Text")]
    view.origin = page.window_origin()
    view.click(fields[-1])
    wait_until("the focus in %s" % fields[-1], lambda: page.focus() == fields[-1],
               interval=POLL)
    for old, new in zip(order[order.index(fields[-1]):], order[order.index(fields[-1]) + 1:]):
        step("Tab", old, new)
    backward = order[::-1]
    for old, new in zip(backward, backward[1:]):
        step("shift+Tab", old, new)
    before = step("shift+Tab", order[0], None)
    if page.state() != "loading":
        raise Failure("the Tab cycle was to be made while the core loads; the page is %r"
                      % page.state())
    page.ok("the initial focus on %s; Tab through the %d stops %s, then out of the window "
            "(the focus on %r); Shift+Tab back through them and out before %s (on %r)" % (
                order[0], len(order), " ".join(order), forward, order[0], before))
    page.no_errors("after the Tab cycle")


# -- Calcola -----------------------------------------------------------------------

def test_click_before_the_core_loads_runs_once_it_has(page, held_site):
    """The worked example typed with real keys while the core is held back,
    and a real click on Calcola: nothing happens yet; the core released,
    the click runs: the results, by OCR and exact, written once and spoken
    once, the focus still on Calcola."""
    wasm = hold_core(held_site)
    what = "first visit, %s held back" % wasm
    view = page.open(held_site.url, what, held=held_site)
    page.evaluate(WATCH_WRITES % js_names([LIVE_REGION] + list(page.table.results)))
    page.clicks()
    typed = type_worked_example(page, view)
    view.expect_boxes("%s: the worked example typed with real keys" % what, typed)
    click_calcola(page, view, what)
    early = page.texts(list(page.table.results))
    if page.state() != "loading" or any(early.values()):
        raise Failure("%s: the page is %r after a click on Calcola, its results %s: the core "
                      "was to be still loading, the results to wait for it" % (
                          what, page.state(), early))
    page.ok("%s: a real click on Calcola while the page is loading leaves the results empty"
            % what)
    held_site.release()
    page.wait_ready("%s, then released" % what)
    seen = {}
    try:
        wait_until("the click made while loading to run", lambda: seen.update(
            page.texts(list(page.table.results))) or seen == page.expected, interval=POLL)
    except Timeout:
        raise Failure("%s, then released: the page is ready, and the results of the click on "
                      "Calcola made while it loaded are %s, expected %s" % (
                          what, seen, page.expected))
    # The status line has gone from under the window, which moved.
    view.origin = page.wait_window("%s, then released" % what)
    view.expect_boxes("%s, then released: the click's results, C1, C2 and RB read by OCR"
                      % what, page.expected)
    page.check_texts(dict(typed, **page.expected), "%s, then released" % what)
    page.live_region_says("Command1", page.expected, "%s, then released" % what)
    writes = page.evaluate("window.quorvelRunWrites")
    said = announcements(writes)
    results = {n: [t for m, t in writes[len(page.table.results) + 1:] if m == n]
               for n in page.table.results}
    if len(said) != 1 or any(v != [page.expected[n]] for n, v in results.items()):
        raise Failure("%s, then released: the one click on Calcola was to be spoken once and "
                      "write each result once; the live region said %s, the results were "
                      "written %s" % (what, said, results))
    page.ok("%s, then released: the click made before the core loaded ran once: its results "
            "written once, spoken once, the focus on Calcola" % what)
    page.no_errors("after the click made while the core loaded")


def test_calcola_twice_is_spoken_twice(page, site):
    """A second click on Calcola with the same values is spoken anew: the
    live region emptied and given the results again."""
    view = page.open(site.url, "the page")
    typed = type_worked_example(page, view, CASE_KEY_DELAY[page.browser.name])
    page.evaluate(WATCH_WRITES % js_names([LIVE_REGION] + list(page.table.results)))
    page.clicks()
    click_calcola(page, view, "the first")
    page.live_region_says("Command1", page.expected, "after a first click on Calcola")
    click_calcola(page, view, "the second")
    seen = []
    try:
        wait_until("the second Calcola to be spoken", lambda: seen.append(announcements(
            page.evaluate("window.quorvelRunWrites"))) or len(seen[-1]) > 1, timeout=5)
    except Timeout:
        raise Failure("a second click on Calcola with the same values was not spoken anew: "
                      "the live region %s said %s, and was never emptied and given the results "
                      "again; what was written there: %s" % (
                          LIVE_REGION, seen[-1], [t for n, t in page.evaluate(
                              "window.quorvelRunWrites") if n == LIVE_REGION]))
    if len(seen[-1]) != 2 or seen[-1][1] != seen[-1][0]:
        raise Failure("after a second click on Calcola with the same values the live region "
                      "said %s: the same results twice were expected" % seen[-1])
    page.check_texts(dict(typed, **page.expected), "after a second click on Calcola")
    page.live_region_says("Command1", page.expected, "after a second click on Calcola")
    page.ok("a second click on Calcola with the same values is spoken anew, the live region "
            "emptied and given the results again; the focus stays on Calcola")
    page.no_errors("after two clicks on Calcola")


@pytest.mark.parametrize("key, fields, message", [
    ("Return", {"Text3": ""}, "empty_gain"),
    ("Escape", {"Text2": ""}, "empty_cutoff"),
], ids=["empty gain, Enter", "empty cut-off, Esc"])
def test_refusal_dialog(page, site, key, fields, message):
    """After the worked example, a refusal: the modal dialog read by OCR and
    exactly, closed with the key, the focus back on Calcola, no field or
    result changed, and nothing said in the live region."""
    view = page.open(site.url, "the page")
    type_worked_example(page, view, CASE_KEY_DELAY[page.browser.name])
    click_calcola(page, view, "the worked example")
    page.live_region_says("Command1", page.expected, "after the worked example")
    page.evaluate(WATCH_WRITES % js_names([LIVE_REGION]))
    view.refusal(key, getattr(page.table, message), fields, Dialog(page, view, "Command1"))
    said = announcements(page.evaluate("window.quorvelRunWrites"))
    if said:
        raise Failure("a refusal was spoken in the live region %s: %s (its message is the "
                      "dialog's)" % (LIVE_REGION, said))
    page.no_errors("after the refusal")


# -- the shared table ----------------------------------------------------------------

def case_first(page, view, case, button):
    """A button the case presses before its own: its design written whole,
    with no dialog. The page runs it within the click."""
    before = page.clicks()
    view.click(button)
    page.wait_click("case %r: the click on %s" % (case["name"], button), before)
    written = page.evaluate("document.getElementById(%s).dataset.results" % json.dumps(
        button)).split()
    texts = page.texts(written)
    message = page.dialog_open()
    if message is not None or not all(texts.values()):
        raise Failure("case %r: %s, pressed first, was to write %s with no dialog: they hold "
                      "%s, and the dialog says %r" % (case["name"], button, " ".join(written),
                                                      texts, message))


def case_emptied(page, case, typed):
    """A case of "Azzera": the fields it empties empty, the others as they
    were."""
    name, button = case["name"], case["press"]
    unfilled = [n for n in case["keeps"] if not typed[n]]
    if unfilled:
        raise Failure("case %r: before %s, %s held nothing: that %s keeps them shows nothing"
                      % (name, button, " ".join(unfilled), button))
    page.check_texts(dict(typed, **{n: "" for n in case["empties"]}),
                     "after a click on %s" % button, case=name)
    if page.dialog_open() is not None:
        raise Failure("case %r: the click on %s opened the dialog" % (name, button))


def case_design(page, view, case, typed):
    name, button = case["name"], case["press"]
    # The table writes its results with ".".
    results = {n: text.replace(".", SEPARATOR) for n, text in case["results"].items()}
    wanted = dict(typed, **results)
    seen = {}
    try:
        wait_until("case %r: the results" % name,
                   lambda: seen.update(view.texts()) or seen == wanted, interval=POLL)
    except Timeout:
        page.check_texts(wanted, "after a click on %s" % button, case=name)
    message = page.dialog_open()
    if message is not None:
        raise Failure("case %r: the click on %s opened the dialog, saying %r" % (
            name, button, message))
    page.live_region_says(button, results, "after a click on %s" % button, case=name)


def case_refusal(page, view, case, typed, key):
    name, button = case["name"], case["press"]
    dialog = Dialog(page, view, button)
    seen = {}
    try:
        wait_until("case %r: the dialog" % name,
                   lambda: seen.update(dialog.state()) or seen["open"], interval=POLL)
    except Timeout:
        raise Failure("case %r: no dialog opened on the click on %s; the texts are %s" % (
            name, button, view.texts()))
    page.check_dialog(seen, case["message"], "after a click on %s" % button, case=name)
    page.check_texts(typed, "with the dialog open", case=name)
    try:
        dialog.before_key()
        page.display.key(key)
        dialog.after_key(key)
    except Failure as e:
        raise Failure("case %r: %s did not close the dialog: %s" % (name, key, e))
    page.check_focus_back(button, "the dialog closed with %s" % key, case=name)
    page.check_texts(typed, "after the dialog closed", case=name)


KINDS = {"designs": "results", "refusals": "message", "Azzera": "empties"}


@pytest.mark.parametrize("kind", list(KINDS))
def test_shared_cases(page, site, x11, engine, kind):
    """The shared table's cases of one kind, one after another on the page
    opened for them, through the real fields and buttons, compared with the
    page's exact texts. Each case types all five fields."""
    cases = [c for c in page.table.window_cases() if KINDS[kind] in c]
    if not cases:
        raise Failure("%s has no case with %r" % (WINDOW_CASES, KINDS[kind]))
    view = page.open(site.url, "the page")
    page.evaluate(COUNT_CLICKS)
    x11.key_delay = str(CASE_KEY_DELAY[engine])
    try:
        for number, case in enumerate(cases):
            name = case["name"]
            for field, text in case["inputs"].items():
                view.type_into(field, text, case=name)
            typed = dict(view.texts(), **case["inputs"])
            page.check_texts(typed, "typed with real keys", case=name)
            for button in case.get("first", []):
                case_first(page, view, case, button)
            typed = view.texts()
            before = page.clicks()
            view.click(case["press"])
            page.wait_click("case %r: the click on %s" % (name, case["press"]), before)
            if kind == "Azzera":
                case_emptied(page, case, typed)
            elif kind == "refusals":
                # Enter and Esc close the dialogs by turns.
                case_refusal(page, view, case, typed, ("Return", "Escape")[number % 2])
            else:
                case_design(page, view, case, typed)
    finally:
        x11.key_delay = str(KEY_DELAY)
    page.ok("the %d %s of the shared table typed with real keys and their buttons clicked: "
            "every text and message exact" % (len(cases), kind))
    page.no_errors("after the shared table's %s" % kind)


# -- the page's ends ---------------------------------------------------------------

def test_offline_from_a_link_with_a_query(page, held_site):
    """Once the page's service worker controls the page the server stops;
    the page opened from a link that carries a query still opens the window,
    which still calculates: the worker answers for the page's address
    whatever its query."""
    page.open(held_site.url, "the page")
    wait_until("the service worker to control the page", lambda: page.evaluate(
        "!!(navigator.serviceWorker && navigator.serviceWorker.controller)"),
        timeout=LOAD_DEADLINE, interval=0.2)
    page.ok("the service worker controls the page")
    held_site.stop()
    page.ok("the server stopped")
    what = "opened from a link with a query, the server stopped"
    view = page.open(held_site.url + LINK_QUERY, what)
    page.check_start(view, what)
    calculate(page, view, what)
    page.no_errors("offline")


def test_esci_ends_the_program(page, site):
    view = page.open(site.url, "the page")
    view.click("Command3")
    line = page.wait_gone_saying("after 'Esci'", "the program was closed",
                                 lambda: closed_line(page))
    page.ok("'Esci' ended the program; the window is gone and the page says %r" % line)
    page.no_errors("after 'Esci'")


def test_esci_while_the_core_loads(page, held_site, probe):
    """'Esci' clicked while the core is held back: the page says that the
    program was closed; once the core has come and loaded, it still does,
    with no window and no error."""
    wasm = hold_core(held_site)
    what = "opened at %s, %s held back" % (held_site.url, wasm)
    view = page.open(held_site.url + WATCH_QUERY, what, held=held_site)
    view.click("Command3")
    line = page.wait_gone_saying("%s, after 'Esci'" % what, "the program was closed",
                                 lambda: closed_line(page))
    page.ok("%s: 'Esci' ended the program; the window is gone and the page says %r" % (
        what, line))
    held_site.release()
    try:
        wait_until("the core to load after its release", lambda: page.evaluate(
            "window.quorvelRunCore === true && %s" % FACES_IN), timeout=LOAD_DEADLINE)
    except Timeout:
        raise Failure("%s, after 'Esci': the core, released, never loaded (the page asked for "
                      "%s); the page is %r" % (what, held_site.waiting, page.state()))
    after = page.evaluate(
        "(function (form, status) { return {form: form.hidden, status: !status.hidden &&"
        " status.getClientRects().length > 0}; })(document.getElementById(%s),"
        " document.getElementById(%s).parentNode)" % (json.dumps(FORM), json.dumps(STATUS_LINE)))
    line = closed_line(page)
    red = red_box(page.display.screenshot(), page.table.window_red)
    if not line or not after["form"] or not after["status"] or red:
        raise Failure("%s, after 'Esci' and then the core's load: the page is %r, its line %s "
                      "says %r, the window's hidden is %s, the red on the screen %s: the page "
                      "was to stay closed, saying so" % (
                          what, page.state(), "shown" if after["status"] else "hidden",
                          page.status_line(), after["form"], red))
    page.ok("%s: 'Esci' before the core loaded; once it has, the page is still closed, saying "
            "%r" % (what, line))
    page.no_errors("after 'Esci' while the core loaded")


def test_trap_in_the_core_stops_the_page(page, site, probe):
    """A trap in the core, thrown by its design action as the engines throw
    one, reaches the page's own handling of a call into the core: the page
    takes the window away and says why."""
    what = "opened to meet a trap"
    view = page.open(site.url + TRAP_QUERY, what)
    if not page.evaluate("window.quorvelRunTrap === true"):
        raise Failure("%s, the page's core was not made by a factory %s with an export %s" % (
            what, CORE_FACTORY, DESIGN_ACTION))
    page.no_errors("%s, before it" % what)
    view.click("Command1")

    def stopped():
        line = page.status_line()
        return line if STOPPED_WORDS in line and TRAP in line and \
            page.state() == "stopped" else None
    line = page.wait_gone_saying("after a trap in the core", "the program stopped on an error",
                                 stopped)
    page.ok("a trap in the core, on a real click on Calcola, took the window away; the page "
            "says %r" % line)
    page.no_errors("after the trap")
