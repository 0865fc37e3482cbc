# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The page against the desktop's core on texts drawn at random
(tests/web/test_differential.py): the sets of the five typed texts, the
script put into the page that runs them there, what the native core is
given of them, its answers (core_answers, built for this machine), and a
disagreement in words.

The texts: numbers (plain, with '.' and ',', exponents, signs, huge, tiny,
hundreds of digits), edge texts (empty, blanks, a lone '.', 'e' or '-',
'inf', 'nan', '0x1p3') and Unicode (letters and digits of other scripts,
combining marks, emoji and other characters beyond 16 bits, lone
surrogates, NUL, U+FEFF, CR and LF), and a handful of texts of a few MB,
which make the core's memory grow.

What the native core is given is what the page sends: the text as the
field holds it, read back from the field before any click (a text input's
value loses every CR and LF, as HTML has it; WebKitGTK's also keeps no more
than 524,288 UTF-16 units), in UTF-8 made the way TextEncoder makes it, a
lone surrogate as U+FFFD.
"""

import json
import os
import random
import subprocess

from harness.process import Failure
from harness.table import worked_example

SEPARATOR = ","  # the page's decimal separator under the test's language, it-IT
SEED = 20260101
SETS = 10000
# Sets run by one call into the page: a few hundred take well under a
# second, far inside the drivers' limit for a script (20 s) on a busy
# machine. A text of a few MB goes alone.
BATCH = 250
DESIGN_BUTTONS = ("Command1", "Command4")  # "Calcola", "R suggerita"
NATIVE_DEADLINE = 120.0  # core_answers on every set
SHOWN = 8  # disagreements reported in full

# The page's elements.
DIALOG = "ShowMessage"
DIALOG_TEXT = "ShowMessage-testo"
DIALOG_OK = "ShowMessage-ok"

# Put into the page once: two functions over a batch of sets. A text is a
# string, or {head, piece, times, tail} for one of a few MB, made in the
# page rather than sent.
#   quorvelHold: puts each set's texts into the fields and tells, for each
#   field that then holds anything but the text, what it holds: the text's
#   first n UTF-16 units as {prefix: n}, or else the value itself.
#   quorvelRun: puts each set's texts into the fields again, names any field
#   that holds anything but what quorvelHold saw (`held`, by field, as
#   quorvelHold told it), and clicks the set's button; then the dialog's
#   message (null when none opened), closed with its OK, whether it stayed
#   open, the result fields' values, any error that reached the window, and
#   the page's state.
RUNNER = """(function (typed, results) {
  var byId = function (id) { return document.getElementById(id); };
  var dialog = byId(%(dialog)s), text = byId(%(text)s), ok = byId(%(ok)s);
  var errors = [];
  window.addEventListener("error", function (event) { errors.push(String(event.message)); });
  function make(t) {
    return typeof t === "string" ? t : t.head + t.piece.repeat(t.times) + t.tail;
  }
  function holds(given, value) {
    if (value === given) return null;
    if (value.length <= 1000) return value;
    if (given.startsWith(value)) return {prefix: value.length};
    return {unlike: value.slice(0, 300), length: value.length};
  }
  window.quorvelHold = function (sets) {
    return sets.map(function (set) {
      var out = {};
      typed.forEach(function (name) {
        var field = byId(name), given = make(set.texts[name]);
        field.value = given;
        var what = holds(given, field.value);
        if (what !== null) out[name] = what;
      });
      return out;
    });
  };
  window.quorvelRun = function (sets) {
    return sets.map(function (set) {
      errors.length = 0;
      var moved = [];
      typed.forEach(function (name) {
        var field = byId(name), given = make(set.texts[name]);
        field.value = given;
        var what = holds(given, field.value);
        var before = name in set.held ? set.held[name] : null;
        if (JSON.stringify(what) !== JSON.stringify(before)) {
          moved.push([name, what]);
        }
      });
      byId(set.press).click();
      var message = null, open = false;
      if (dialog.open) {
        message = text.textContent;
        ok.click();
        open = dialog.open;
      }
      var after = {};
      results.forEach(function (name) { after[name] = byId(name).value; });
      return {moved: moved, message: message, open: open, results: after,
              errors: errors.slice(), state: document.documentElement.dataset.quorvel};
    });
  };
  return typeof window.quorvelHold + " " + typeof window.quorvelRun;
})(%(typed)s, %(results)s)"""


# -- the texts ---------------------------------------------------------------------

class Big:
    """A text of a few MB: head + piece * times + tail."""

    def __init__(self, head, piece, times, tail=""):
        self.head, self.piece, self.times, self.tail = head, piece, times, tail

    def text(self):
        return self.head + self.piece * self.times + self.tail

    def for_page(self):
        return {"head": self.head, "piece": self.piece, "times": self.times, "tail": self.tail}

    def __repr__(self):
        return "%r + %r * %d + %r" % (self.head, self.piece, self.times, self.tail)


# Texts beyond numbers. Each is one character or a few; they go alone, or
# before, after or inside a number.
EDGES = ["", " ", "  ", ".", "e", "E", "-", "--", "+", "-.", ".e5", "-.e5", "1e", "1e-", "1e+",
         "1..2", "5.", ".5", "-0", "0", "00", "0.0", "inf", "-inf", "Infinity", "nan", "NaN",
         "0x1p3", "0x10", "1_000", "\t1", "1\t", " 1", "1 "]
UNICODE = [
    "ζ", "Ω", "é", "ß", "ﬁ", "İ",  # letters
    "١٢", "٦", "۵", "५", "５", "²", "½", "Ⅻ",  # digits and numbers of other scripts
    "5\u0301", "e\u0308", "\u0301",  # combining marks
    "😀", "👍🏽", "🇮🇹", "𝟓", "𐍈",  # beyond 16 bits
    "\ud800", "\udfff", "\udc00\ud800",  # lone surrogates, in either order
    "\u0000", "\ufeff", "\u00a0", "\u200b", "\u200f", "\u2212", "\u066b", "\u2028",
    "\r", "\n", "\r\n",  # an input's value loses these
]


def number(r):
    """A number as a person might type it, or not quite."""
    kind = r.random()
    digits = str(r.randint(0, 10 ** r.randint(1, 7)))
    if kind < 0.25:
        return digits
    if kind < 0.5:
        return "%s.%s" % (digits, str(r.randint(0, 10 ** r.randint(1, 6))))
    if kind < 0.55:
        return "%s,%s" % (digits, str(r.randint(0, 999)))
    if kind < 0.75:
        return "%s%s%s%d" % (r.choice([digits, "1.5", "4.7", ".2"]), r.choice("eE"),
                             r.choice(["", "", "-", "+"]), r.randint(0, 30))
    if kind < 0.8:
        return r.choice(["-", "+", "--"]) + digits
    if kind < 0.87:
        return r.choice(["1e309", "1.8e308", "1.7976931348623157e308", "1e400", "9" * 400,
                         "1e-400", "4.9e-324", "2.4e-324", "2.5e-324", "1e-320", "-1e309"])
    if kind < 0.95:
        many = "".join(r.choice("0123456789") for _ in range(r.randint(20, 800)))
        cut = r.randint(0, len(many))
        return many[:cut] + r.choice([".", ""]) + many[cut:]
    return r.choice(["50.e", "10-", "1e5e", "4.7e3.1", "1e-5-", "3.3.3"])


# A value each field takes, so that many sets are whole designs: the field's
# range, in a form drawn at random.
RANGES = {"Text1": (0.05, 3.0), "Text2": (0.3, 3e6), "Text3": (0.0, 40.0),
          "Text4": (10.0, 1e7), "Text5": (10.0, 1e7)}


def plausible(r, name):
    """A value in the field's range, mostly without the "+" of an exponent,
    which the checks refuse."""
    low, high = RANGES[name]
    value = low + (high - low) * r.random() ** 3
    written = r.choice(["%g", "%.3f", "%.12g", "%e", "%.2E", "%.17g"]) % value
    return written if r.random() < 0.2 else written.replace("+", "")


def text(r, name):
    kind = r.random()
    if kind < 0.8:
        return plausible(r, name)
    if kind < 0.87:
        return number(r)
    if kind < 0.91:
        return r.choice(EDGES)
    if kind < 0.95:
        return r.choice(UNICODE)
    # A number with Unicode before, after or inside it.
    base, odd = plausible(r, name), r.choice(UNICODE)
    where = r.choice([0, len(base), r.randint(0, len(base))])
    return base[:where] + odd + base[where:]


def draw(seed, count, fields):
    """`count` sets of texts, each {"press", "texts": {field: text}}, and a
    handful of sets with a text of a few MB."""
    r = random.Random(seed)
    sets = [{"press": r.choice(DESIGN_BUTTONS), "texts": {n: text(r, n) for n in fields}}
            for _ in range(count)]
    # The worked example of the shared cases, each big text put into it.
    design = worked_example()["inputs"]
    big = [
        ("Command1", {"Text1": Big("0.", "7", 3_000_000)}),  # a design read from 3 MB of digits
        ("Command1", {"Text3": Big("", "0", 3_000_000, "6")}),
        ("Command1", {"Text4": Big("", "1", 4_000_000)}),  # too large for a double
        ("Command1", {"Text5": Big("", "ζ", 1_000_000)}),
        ("Command4", {"Text1": Big("", "Ω", 1_500_000)}),  # ft comes after 3 MB of UTF-8
        ("Command4", {"Text1": Big("", "😀", 500_000), "Text2": "20000"}),
        ("Command4", {"Text2": Big("1e5", " ", 2_000_000)}),
        ("Command4", {"Text2": Big("", "0", 2_000_000, "50")}),
    ]
    for press, texts in big:
        sets.append({"press": press, "texts": dict(design, **texts)})
    return sets


def whole(t):
    return t.text() if isinstance(t, Big) else t


def sanitized(t):
    """The value HTML gives a text input given the text: without its CRs
    and LFs."""
    return whole(t).replace("\r", "").replace("\n", "")


def units(value, count):
    """A string's first `count` UTF-16 units."""
    return value.encode("utf-16-le", "surrogatepass")[:2 * count].decode("utf-16-le",
                                                                        "surrogatepass")


def sent(value):
    """The UTF-8 that TextEncoder makes of a JavaScript string: a pair of
    surrogates is one character, a lone surrogate U+FFFD."""
    return value.encode("utf-16-le", "surrogatepass").decode("utf-16-le", "replace") \
        .encode("utf-8")


def shown(t, limit=80):
    if isinstance(t, Big):
        return repr(t)
    return repr(t) if len(t) <= limit else "%r... (%d characters)" % (t[:limit], len(t))


def first_difference(a, b):
    """Where two byte strings first differ, in words."""
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return "byte %d: 0x%02x in the page's, 0x%02x in the native" % (i, x, y)
    if len(a) == len(b):
        return None
    return "byte %d: the %s ends there" % (min(len(a), len(b)),
                                            "page's" if len(a) < len(b) else "native")


# -- a run ---------------------------------------------------------------------------


def runner(typed, results):
    """The script that puts quorvelHold and quorvelRun into the page, for
    the typed fields and the result fields named; evaluated, it gives
    "function function"."""
    return RUNNER % {"dialog": json.dumps(DIALOG), "text": json.dumps(DIALOG_TEXT),
                     "ok": json.dumps(DIALOG_OK), "typed": json.dumps(typed),
                     "results": json.dumps(results)}


def batches(sets):
    """The sets' indexes in batches of BATCH, a set with a text of a few MB
    alone."""
    batch = []
    for index, s in enumerate(sets):
        if any(isinstance(t, Big) for t in s["texts"].values()):
            if batch:
                yield batch
            yield [index]
            batch = []
            continue
        batch.append(index)
        if len(batch) == BATCH:
            yield batch
            batch = []
    if batch:
        yield batch


def texts_for_page(s):
    return {n: t.for_page() if isinstance(t, Big) else t for n, t in s["texts"].items()}


def hold(evaluate, sets):
    """Puts each set's texts into the page's fields (quorvelHold, through
    `evaluate`, a script's value in the page) and records what the fields
    hold, as the page sends it: each set's "page" (quorvelHold's answer) and
    "holds", by field. Returns how the engine changed texts, in words."""
    cut, sanitized_count, other = {}, 0, []
    for batch in batches(sets):
        pages = evaluate("quorvelHold(%s)" % json.dumps(
            [{"texts": texts_for_page(sets[i])} for i in batch]))
        if not isinstance(pages, list) or len(pages) != len(batch):
            raise Failure("the page answered %d sets with %r" % (len(batch), str(pages)[:300]))
        for index, page in zip(batch, pages):
            s = sets[index]
            s["page"] = page
            s["holds"] = {}
            for name, t in s["texts"].items():
                what = page.get(name)
                if what is None:
                    value = whole(t)
                elif isinstance(what, str):
                    value = what
                elif "prefix" in what:
                    value = units(whole(t), what["prefix"])
                    cut.setdefault(what["prefix"], []).append("%s of set %d" % (name, index))
                else:
                    raise Failure("set %d: %s, given %s, holds %r... (%d UTF-16 units), "
                                  "neither the text nor its beginning: the native core "
                                  "cannot be given it" % (index, name, shown(t),
                                                          what["unlike"], what["length"]))
                if isinstance(what, str) and value == sanitized(t):
                    sanitized_count += 1
                elif not isinstance(what, dict) and value != sanitized(t):
                    other.append("%s of set %d, given %s, holds %s" % (
                        name, index, shown(t), shown(value)))
                s["holds"][name] = value
    words = ["%d texts lost their CR and LF, as HTML has it" % sanitized_count]
    for count, where in sorted(cut.items()):
        words.append("%d texts were cut to their first %d UTF-16 units (%s)" % (
            len(where), count, ", ".join(where)))
    if other:
        words.append("%d texts were otherwise changed: %s" % (len(other), "; ".join(other)))
    return "; ".join(words)


def native(core_answers, scratch, sets):
    """The native core's answer to each set, for the texts the fields hold
    (hold() first): {"message": bytes} for a refusal, else {"results":
    {field: bytes}}."""
    path = os.path.join(scratch, "sets.json")
    answers = os.path.join(scratch, "answers.json")
    with open(path, "w", encoding="ascii") as f:
        json.dump([{"press": s["press"], "texts": {n: sent(v).hex() for n, v in
                                                   s["holds"].items()}} for s in sets], f)
    try:
        done = subprocess.run([core_answers, SEPARATOR, path, answers],
                              capture_output=True, text=True, timeout=NATIVE_DEADLINE,
                              stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        raise Failure("%s did not answer %d sets within %.0f s" % (
            core_answers, len(sets), NATIVE_DEADLINE))
    except OSError as e:
        raise Failure("cannot run %s: %s" % (core_answers, e))
    if done.returncode != 0:
        raise Failure("%s ended with status %d: %s" % (
            core_answers, done.returncode, done.stderr.strip()))
    with open(answers, encoding="ascii") as f:
        answers = json.load(f)
    if len(answers) != len(sets):
        raise Failure("%s gave %d answers to %d sets" % (core_answers, len(answers), len(sets)))
    return [{"message": bytes.fromhex(a["message"])} if "message" in a else
            {"results": {n: bytes.fromhex(h) for n, h in a["results"].items()}}
            for a in answers]


def compare(answer, page, before, results):
    """What is wrong with the page's answer to a set (quorvelRun's), given
    the result fields' texts `before` it and the names of the `results`,
    in words; None when it is the native one to the byte."""
    problems = []
    for name, what in page["moved"]:
        problems.append("%s now holds %s, not what it held before" % (
            name, "the text" if what is None else json.dumps(what)[:200]))
    if page["errors"]:
        problems.append("errors reached the page: %s" % " | ".join(page["errors"]))
    if page["state"] != "ready":
        problems.append("the page is %r, no longer ready" % page["state"])
    if page["open"]:
        problems.append("the dialog stayed open after a click on its OK")
    expected = dict(before)
    if "message" in answer:
        native_message = answer["message"].decode("utf-8")
        if page["message"] is None:
            problems.append("no dialog opened; the native core refuses with %r" % native_message)
        else:
            where = first_difference(page["message"].encode("utf-8"), answer["message"])
            if where:
                problems.append("the dialog says %r, the native core %r; first difference "
                                "at %s" % (page["message"], native_message, where))
    else:
        written = {n: t.decode("utf-8") for n, t in answer["results"].items()}
        if page["message"] is not None:
            problems.append("the dialog says %r; the native core writes %s" % (
                page["message"], written))
        expected.update(written)
    for name in results:
        where = first_difference(page["results"][name].encode("utf-8"),
                                 expected[name].encode("utf-8"))
        if where:
            problems.append("%s shows %r, the native core %r%s; first difference at %s" % (
                name, page["results"][name], expected[name],
                "" if name in answer.get("results", {}) else " (as it was)", where))
    return "; ".join(problems) or None


def described(index, s, problem):
    """A disagreement in a line: the set, its button, its texts, what is
    wrong."""
    return "set %d, %s on %s: %s" % (index, s["press"], ", ".join(
        "%s %s" % (n, shown(t)) for n, t in s["texts"].items()), problem)
