// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Runs the core suite built for a web page (core_tests_page.js, which
// streams core_tests_page.wasm from beside it) in this page, and keeps every
// line it prints, standard output and standard error alike, in the order
// printed.
//
// Until the page has loaded, the root element's data-core-tests is
// "loading"; while the suite runs, "running"; when it ends, its exit status
// ("0": GoogleTest found no failure), or "error" when it stopped on an error
// of its own (a trap, an abort, an exception) or its script did not load.
// window.quorvelCoreTests holds {status, lines, error}: the same status, the
// printed lines, and what the error was.
"use strict";

var quorvelCoreTests = { status: null, lines: [], error: null };

(function () {
  var root = document.documentElement;
  var output = document.getElementById("output");
  var statusLine = document.getElementById("status");

  function print(text) {
    quorvelCoreTests.lines.push(String(text));
    output.textContent += text + "\n";
  }

  // The first end is the one that counts: an error after the exit is
  // only a line more.
  function end(status, error) {
    if (error) print("core_tests_page: " + error);
    if (quorvelCoreTests.status !== null) return;
    quorvelCoreTests.status = status;
    quorvelCoreTests.error = error || null;
    root.dataset.coreTests = status;
    statusLine.textContent = error ? "Stopped on an error: " + error : "Ended with status " + status;
  }

  // emscripten's runtime reads its settings from the global Module.
  window.Module = {
    // Plain lines whatever the suite thinks of its output.
    arguments: ["--gtest_color=no"],
    print: print,
    printErr: print,
    onExit: function (status) { end(String(status)); },
    onAbort: function (what) { end("error", "aborted: " + what); },
  };
  // A trap or an exception out of main() is thrown from a promise's
  // callback of the runtime: it reaches the page as one of these.
  window.addEventListener("error", function (event) {
    end("error", "uncaught " + (event.error || event.message));
  });
  window.addEventListener("unhandledrejection", function (event) {
    end("error", "unhandled rejection: " + event.reason);
  });

  // Once the page has loaded: the suite holds the page's thread while it
  // runs, and a driver waiting for the load would wait for the whole run.
  window.addEventListener("load", function () {
    root.dataset.coreTests = "running";
    statusLine.textContent = "Running…";
    var script = document.createElement("script");
    script.src = "core_tests_page.js";
    script.onerror = function () { end("error", "core_tests_page.js did not load"); };
    document.head.appendChild(script);
  });
})();
