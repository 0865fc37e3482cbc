# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The page against the desktop's core, on texts drawn at random: sets of
the five typed texts, drawn with a fixed seed (harness/differential.py;
--sets and --seed draw others), each put into the page's own fields
(field.value) and run by the page's own script with a click of "Calcola" or
"R suggerita" (button.click()), in the site served by the test's own
server, in a real browser engine headed on Xvfb. What the page then shows,
the message of its dialog (closed again with its OK) or its result fields,
is compared with the answer of the desktop's core for the same texts:
core_answers (tests/web/core_answers.cpp, QUORVEL_CORE_ANSWERS), built for
this machine beside make_page, runs the same design actions beforehand on
every set, given the texts as the fields hold them, read back before any
click. The run prints how the engine changed the texts.

It passes only if, for every set, the fields held the texts as they did when
read back, the page's answer is the native one byte for byte (a refusal's
message in the dialog, with no result changed; or each result the action
writes, with the others as they were and no dialog), no error reached the
page's window or its console, and every process it started is gone at the
end. A failure names the first set that disagrees, with both answers and
the first byte where they differ, then the others up to eight.
"""

import json
import os
import time

from harness import browsers, differential
from harness.process import Failure, Timeout, wait_until
from harness.webcore import driver_errors

LANGUAGE = "it-IT"  # the page's decimal separator is then differential.SEPARATOR


def open_page(browser, site, typed, results):
    """The browser on the site's page, ready, with the runner in it; the
    result fields' texts."""
    browser.open(site.url)
    state = []
    try:
        wait_until("the page ready", lambda: state.append(browser.evaluate(
            "document.documentElement.dataset.quorvel")) or state[-1] == "ready",
            timeout=browsers.LOAD_DEADLINE)
    except Timeout:
        raise Failure("the page never became ready: it is %r" % state[-1:])
    installed = browser.evaluate(differential.runner(typed, results))
    if installed != "function function":
        raise Failure("the page did not take the runner: %r" % installed)
    return browser.evaluate(
        "(function (names) { var out = {}; names.forEach(function (n) {"
        " out[n] = document.getElementById(n).value; }); return out; })(%s)"
        % json.dumps(results))


def test_page_answers_every_set_as_the_native_core(browser, site, build, table, drawn, scratch,
                                                   capsys):
    core_answers = build.path("QUORVEL_CORE_ANSWERS")
    assert os.access(core_answers, os.X_OK), "no native program %s" % core_answers
    assert os.path.isfile(os.path.join(site.folder, "index.html")), \
        "no page %s/index.html" % site.folder
    count, seed = drawn
    typed = [c.name for c in table.controls() if c.kind == "Field"]
    results = [c.name for c in table.controls() if c.kind == "Result"]
    sets = differential.draw(seed, count, typed)
    started = time.monotonic()
    disagreements, refusals = [], 0
    with driver_errors(browser.name):
        before = open_page(browser, site, typed, results)
        t0 = time.monotonic()
        changes = differential.hold(browser.evaluate, sets)
        t1 = time.monotonic()
        answers = differential.native(core_answers, scratch, sets)
        t2 = time.monotonic()
        for batch in differential.batches(sets):
            pages = browser.evaluate("quorvelRun(%s)" % json.dumps(
                [{"press": sets[i]["press"], "texts": differential.texts_for_page(sets[i]),
                  "held": sets[i]["page"]} for i in batch]))
            if not isinstance(pages, list) or len(pages) != len(batch):
                raise Failure("the page answered %d sets with %r" % (len(batch), str(pages)[:300]))
            for index, page in zip(batch, pages):
                problem = differential.compare(answers[index], page, before, results)
                if problem:
                    disagreements.append((index, differential.described(index, sets[index],
                                                                        problem)))
                refusals += "message" in answers[index]
                before = page["results"]
            if any(page["state"] != "ready" for page in pages):
                break
        ran = time.monotonic() - t2
        errors = browser.errors()
    with capsys.disabled():
        print("\n%s, page %s from %s, language %s; %d sets drawn with the seed %d\n"
              "what the fields hold: %s (%.1f s); the native answers: %.1f s" % (
                  browser.name, site.url, site.folder, LANGUAGE, len(sets), seed,
                  changes, t1 - t0, t2 - t1))
    shown = [line for index, line in disagreements[:differential.SHOWN]]
    assert not disagreements, (
        "%s: set %d is the first of %d of %d sets that disagree with the native core (seed %d)"
        "%s:\n%s" % (browser.name, disagreements[0][0], len(disagreements), len(sets), seed,
                     ", the first %d shown" % len(shown) if len(shown) < len(disagreements)
                     else "", "\n".join(shown)))
    assert not errors, "the console shows: %s" % " | ".join(errors)
    pressed = {b: sum(s["press"] == b for s in sets) for b in differential.DESIGN_BUTTONS}
    with capsys.disabled():
        print("%s: %d sets (%s; %d designs, %d refusals) ran in the page in %.1f s, every "
              "answer the native core's; %.1f s in all" % (
                  browser.name, len(sets), ", ".join("%d on %s" % (n, b)
                                                     for b, n in pressed.items()),
                  len(sets) - refusals, refusals, ran, time.monotonic() - started))
