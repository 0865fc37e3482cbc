# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The page as assistive technology meets it:

- axe_core(): axe-core's script and version, from the npm cache that
  tools/setup.sh --web fills as tests/npm/package-lock.json fixes it
  (tests-npm/ in QUORVEL_NPM_CACHE, else in /var/cache/quorvel-npm as root,
  else in ~/.cache/quorvel-npm); missing, the test skips (fails in CI);
- axe_violations(browser, axe): axe-core's rules of WCAG 2.0, 2.1 and 2.2,
  levels A and AA (TAGS), run on the document as it is now, evaluated as a
  script of the driver's own (the page's Content-Security-Policy governs
  only the page's own scripts): the violations as lines, and the count of
  rules passed and those left for review by hand;
- accessible(browser, selector): (role, name) of an element as Chromium's
  accessibility tree or WebKit's inspector gives them to assistive
  technology. Firefox's WebDriver BiDi reads no accessible names.
"""

import json
import os

from harness.process import Failure, Timeout, skip, wait_until

TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa"]
AXE_DEADLINE = 60.0  # one run of every rule, on a busy machine
# WebKit's inspector takes messages of 128 KiB at most: a script's text
# goes in pieces well under that once escaped twice over.
PIECE = 24000

# Starts axe-core on the document; its findings land in a global of the
# test's, as JSON: WebKit's inspector does not wait for a promise.
AXE_RUN = r"""(function (tags) {
  window.quorvelAxe = null;
  axe.run(document, {runOnly: {type: 'tag', values: tags}}).then(function (r) {
    window.quorvelAxe = JSON.stringify({
      violations: r.violations.map(function (v) {
        return {id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.map(function (n) {
          return {target: n.target, summary: n.failureSummary};
        })};
      }),
      passes: r.passes.length,
      incomplete: r.incomplete.map(function (v) { return v.id; })});
  }, function (e) { window.quorvelAxe = JSON.stringify({error: String(e)}); });
  return 0;
})(%s)"""


def npm_cache():
    """Where tools/setup.sh --web keeps the npm packages of the tests."""
    if os.environ.get("QUORVEL_NPM_CACHE"):
        return os.environ["QUORVEL_NPM_CACHE"]
    if os.geteuid() == 0:
        return "/var/cache/quorvel-npm"
    return os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"),
                        "quorvel-npm")


class Axe:
    """axe-core's script (axe.min.js) and its package's version."""

    def __init__(self, source, version):
        self.source, self.version = source, version


def axe_core():
    """axe-core from the npm cache; skips the test (fails it in CI) when it
    is not there."""
    folder = os.path.join(npm_cache(), "tests-npm", "node_modules", "axe-core")
    try:
        with open(os.path.join(folder, "axe.min.js"), encoding="utf-8") as f:
            source = f.read()
        with open(os.path.join(folder, "package.json"), encoding="utf-8") as f:
            version = json.load(f)["version"]
    except (OSError, ValueError, KeyError) as e:
        skip("axe-core is not in %s (%s): tools/setup.sh --web installs it" % (folder, e))
    return Axe(source, version)


def run_source(browser, source):
    """Runs a script's whole text in the page, as a script of the driver's
    own; WebKit's in pieces, then evaluated whole."""
    if browser.name == "webkit":
        browser.script("window.quorvelSource = [], 0")
        for start in range(0, len(source), PIECE):
            browser.script("window.quorvelSource.push(%s), 0" % json.dumps(
                source[start:start + PIECE]))
        browser.script("(0, eval)(window.quorvelSource.join('')), delete window.quorvelSource")
    else:
        browser.script("(function () {\n%s\n})(), 0" % source)


def axe_violations(browser, axe):
    """axe-core's rules of TAGS on the document as it is now: (violations,
    passed, incomplete), each violation a line with its rule, impact, help,
    the elements and the first's summary."""
    if browser.evaluate("typeof window.axe") != "object":
        run_source(browser, axe.source)
    browser.script(AXE_RUN % json.dumps(TAGS))
    try:
        found = json.loads(wait_until("axe-core's findings", lambda: browser.evaluate(
            "window.quorvelAxe"), timeout=AXE_DEADLINE, interval=0.1))
    except Timeout:
        raise Failure("axe-core %s gave no findings within %.0f s" % (axe.version, AXE_DEADLINE))
    if "error" in found:
        raise Failure("axe-core %s failed: %s" % (axe.version, found["error"]))
    lines = []
    for v in found["violations"]:
        targets = [" ".join(n["target"]) if isinstance(n["target"], list) else n["target"]
                   for n in v["nodes"]]
        lines.append("%s (%s): %s, at %s; the first: %s" % (
            v["id"], v["impact"], v["help"], ", ".join(targets),
            " ".join((v["nodes"][0]["summary"] or "").split()) if v["nodes"] else "-"))
    return lines, found["passes"], found["incomplete"]


def accessible(browser, selector):
    """(role, name) of the first element that matches the CSS selector, as
    the engine gives them to assistive technology; (None, None) for an
    element that is not in the accessibility tree."""
    if browser.name == "chromium":
        def cdp(method, **params):
            return browser.driver.execute_cdp_cmd(method, params)
        root = cdp("DOM.getDocument", depth=0)["root"]["nodeId"]
        node = cdp("DOM.querySelector", nodeId=root, selector=selector)["nodeId"]
        if not node:
            raise Failure("no element matches %s" % selector)
        ax = cdp("Accessibility.getPartialAXTree", nodeId=node, fetchRelatives=False)
        nodes = [n for n in ax["nodes"] if not n.get("ignored")]
        if not nodes:
            return None, None
        return (nodes[0].get("role", {}).get("value"), nodes[0].get("name", {}).get("value"))
    if browser.name == "webkit":
        root = browser.command("DOM.getDocument")["root"]["nodeId"]
        node = browser.command("DOM.querySelector", nodeId=root, selector=selector).get("nodeId")
        if not node:
            raise Failure("no element matches %s" % selector)
        properties = browser.command("DOM.getAccessibilityPropertiesForNode", nodeId=node)
        properties = properties.get("properties", {})
        if not properties.get("exists"):
            return None, None
        return properties.get("role"), properties.get("label")
    raise Failure("%s gives no accessible names to its driver" % browser.name)


def plain_words(text):
    """A text's words, each space run one space."""
    return " ".join((text or "").split())

