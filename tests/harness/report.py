# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A failing test's report sections: the context that the fixtures and
helpers running at that moment give (a browser's console, a screenshot, a
server's log).

on_failure(node, title, describe): while the caller runs, a failing test
under `node` (a pytest node: request.node of a fixture, that is the test's,
its module's or the session's; None: the test running now) gets a section
`title` with the text describe() gives at the failure. Returns the function
that ends it. Each section is kept on its node, so that it goes with the
tests under it and with no other, and two of one title do not replace one
another. harness/fixtures/run.py adds them to the report (sections(item)).
RuntimeError when node is None and no test runs.
"""

import pytest

_key = pytest.StashKey()  # on a node: [(title, describe)]
current = None  # the test item whose set-up, call or tear-down runs (run.py sets it)


def on_failure(node, title, describe):
    if node is None:
        node = current
    if node is None:
        raise RuntimeError("on_failure(%r) outside a test" % title)
    entry = (title, describe)
    node.stash.setdefault(_key, []).append(entry)

    def end():
        entries = node.stash.get(_key, [])
        if entry in entries:
            entries.remove(entry)
    return end


def sections(item):
    """The sections of a failing test: (title, text) of each describe() in
    force on the test and on the nodes above it, the test's own first; a
    describe() that fails gives its error, and one that gives nothing is
    left out."""
    found = []
    for node in reversed(item.listchain()):
        for title, describe in list(node.stash.get(_key, [])):
            try:
                text = describe()
            except Exception as e:  # a report is no reason to hide the failure
                text = "(could not be had: %s)" % e
            if text:
                found.append((title, text))
    return found
