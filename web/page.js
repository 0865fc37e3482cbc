// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The page's behaviour, the desktop window's: the buttons run the core's
// two design actions (quorvel-core.wasm) on the nine field texts exactly as
// typed, "Azzera" empties the fields, "Esci" closes the window. Everything
// that names a control comes from the page, which make_page writes from the
// control table and the bindings: the ids, which texts the core reads and
// in which order (#Form1's data-fields), what a button runs
// (data-command), which results it writes (data-results) and what a
// screen reader is then told (data-announcement), what "Azzera" empties
// (data-clears).
//
// The state of the page is in <html data-quorvel>: "loading", "ready"
// (the core is loaded and the face is in: the buttons work), "closed"
// (after "Esci"), "stopped" (after a trap in the core), "unsupported" (no
// WebAssembly), "failed" (the core's files could not be loaded); the status
// line #messaggio says the same in words.
//
// Nothing is stored but the service worker's cache of this release (sw.js),
// and nothing is asked of any other site.
"use strict";

(function () {
  const root = document.documentElement;
  // The core's two files, as the page names them (their names carry their
  // digests in a release: see sw.js).
  const coreScript = document.currentScript.dataset.core;
  const coreModule = document.currentScript.dataset.wasm;
  const form = document.getElementById("Form1");
  const status = document.getElementById("stato");
  const message = document.getElementById("messaggio");
  const live = document.getElementById("annuncio");
  const dialog = document.getElementById("ShowMessage");
  const dialogText = document.getElementById("ShowMessage-testo");
  const dialogOk = document.getElementById("ShowMessage-ok");
  const byId = function (id) { return document.getElementById(id); };
  const fields = form.dataset.fields.split(" ").map(byId);
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  let core = null;     // the core's module, once loaded
  let ended = false;   // closed, stopped, or never started
  let loaded = null;   // resolves with the core's module
  let returnFocus = null;
  let announcing = 0;

  function webAssemblyWorks() {
    return typeof WebAssembly === "object" && typeof WebAssembly.instantiate === "function";
  }

  function isTrap(error) {
    return webAssemblyWorks() && error instanceof WebAssembly.RuntimeError;
  }

  // The window goes, and the status line says why: a window that cannot
  // work, or that the core left in a state it cannot vouch for, is not shown.
  function end(state, text) {
    if (ended) return;
    ended = true;
    if (dialog.open) dialog.close();
    form.hidden = true;
    status.hidden = false;
    message.textContent = text;
    root.dataset.quorvel = state;
  }

  function stop(what) {
    end("stopped", "Quorvel si è fermato per un errore (" + what + "). " +
                   "Ricarica la pagina per riprovare.");
  }

  function fail(text) {
    end("failed", text + " Ricarica la pagina per riprovare.");
  }

  // The decimal separator of the browser's language: "," under it-IT.
  function decimalSeparator() {
    const parts = new Intl.NumberFormat(navigator.language).formatToParts(1.5);
    const decimal = parts.find(function (part) { return part.type === "decimal"; });
    return decimal ? decimal.value : ".";
  }

  // One design action in the core (web/core_exports.cpp): the command's id,
  // the separator and the nine texts go in as UTF-8 bytes with their
  // lengths; out come the message of a refusal, or the texts of the
  // action's results in the order of the button's data-results.
  function design(command) {
    const pieces = [command, decimalSeparator()]
      .concat(fields.map(function (field) { return field.value; }))
      .map(function (text) { return encoder.encode(text); });
    const total = pieces.reduce(function (sum, piece) { return sum + piece.length; }, 0);
    const data = core._quorvel_buffer(total);
    const sizes = core._quorvel_sizes() >> 2;
    // Read the views only now: the buffer may have grown the memory.
    let at = data;
    pieces.forEach(function (piece, i) {
      core.HEAPU8.set(piece, at);
      core.HEAPU32[sizes + i] = piece.length;
      at += piece.length;
    });
    const verdict = core._quorvel_act();
    if (verdict < 0) throw new Error("il nucleo non conosce il comando " + command);
    const texts = [];
    for (let i = 0; i < core._quorvel_answer_count(); ++i) {
      const start = core._quorvel_answer_data(i);
      texts.push(decoder.decode(core.HEAPU8.subarray(start, start + core._quorvel_answer_size(i))));
    }
    return { refused: verdict === 1, texts: texts };
  }

  // The results are spoken without moving the focus: emptied, then set, so
  // that the same text is spoken again after the same action.
  function announce(text) {
    clearTimeout(announcing);
    live.textContent = "";
    announcing = setTimeout(function () { live.textContent = text; }, 100);
  }

  // While the box is modal, Firefox takes the rest of the page out of its
  // accessibility tree, and Orca then reads only the OK that takes the
  // focus. The message is a live region of its own: written again once the
  // box is shown, it is spoken there too (the same text: nothing changes on
  // the screen).
  function showMessage(text) {
    returnFocus = document.activeElement;
    dialogText.textContent = text;
    dialog.showModal();
    dialogOk.focus();
    requestAnimationFrame(function () {
      setTimeout(function () {
        if (dialog.open && dialogText.textContent === text) dialogText.textContent = text;
      }, 100);
    });
  }

  // "Calcola", "R suggerita": a refusal opens the message box and changes
  // nothing; else the results whose text changed are written, and all of
  // them announced: the button's data-announcement (form/announcement.h),
  // each "{id}" in it filled with that result's text.
  function runDesign(button) {
    const answer = design(button.dataset.command);
    if (answer.refused) {
      showMessage(answer.texts[0]);
      return;
    }
    const results = button.dataset.results.split(" ").map(byId);
    results.forEach(function (result, i) {
      if (result.value !== answer.texts[i]) result.value = answer.texts[i];
    });
    announce(button.dataset.announcement.replace(/\{([^{}]*)\}/g, function (slot, id) {
      return byId(id).value;
    }));
  }

  function reset(button) {
    button.dataset.clears.split(" ").forEach(function (id) { byId(id).value = ""; });
  }

  function quit() {
    end("closed", "Quorvel è stato chiuso. Per aprirlo di nuovo, ricarica la pagina.");
  }

  // A trap thrown by a call into the core stops the page at once.
  function guarded(action, button) {
    if (ended) return;
    try {
      action(button);
    } catch (error) {
      if (!isTrap(error)) throw error;
      stop(error.message);
    }
  }

  // A design action before the core has loaded waits for it, in click
  // order; it is dropped if the core never loads.
  function designWhenLoaded(button) {
    if (core) {
      guarded(runDesign, button);
    } else if (loaded) {
      loaded.then(function () { guarded(runDesign, button); }, function () {});
    }
  }

  const commands = {
    calculate: designWhenLoaded,
    suggest: designWhenLoaded,
    reset: function (button) { guarded(reset, button); },
    quit: function (button) { guarded(quit, button); },
  };

  // A file of the core, counted as a failure of the network or the server.
  async function download(name) {
    let response;
    try {
      response = await fetch(name);
    } catch (e) {
      throw new Error("Non è stato possibile scaricare " + name + ": la rete non risponde.");
    }
    if (!response.ok) {
      throw new Error("Non è stato possibile scaricare " + name + " (errore " +
                      response.status + " del server).");
    }
    return response.arrayBuffer();
  }

  function loadScript(name) {
    return new Promise(function (resolve, reject) {
      const element = document.createElement("script");
      element.src = name;
      element.onload = function () { resolve(); };
      element.onerror = function () {
        reject(new Error("Non è stato possibile scaricare " + name + "."));
      };
      document.head.appendChild(element);
    });
  }

  function loadCore() {
    return loadScript(coreScript).then(function () {
      return new Promise(function (resolve, reject) {
        window.QuorvelCore({
          locateFile: function (name) { return name; },
          instantiateWasm: function (imports, done) {
            const name = coreModule;
            download(name).then(function (bytes) {
              return WebAssembly.instantiate(bytes, imports).catch(function () {
                throw new Error("Il file " + name + " è danneggiato.");
              });
            }).then(function (result) { done(result.instance, result.module); }, reject);
            return {};
          },
          print: function (text) { console.log(text); },
          printErr: function (text) { console.warn(text); },
          onAbort: function (what) { stop(what); },
        }).then(resolve, reject);
      });
    });
  }

  // The service worker keeps this release for use offline; browsers allow
  // one only on https or on this computer (localhost). A new release, once
  // the worker has it whole, waits while a page of this one is open: this
  // page hands over to it when it has every file it needs (`settled`), so
  // that it never meets a file of another release, and the next load is the
  // new release's.
  function keepForOffline(settled) {
    if (!("serviceWorker" in navigator) || !window.isSecureContext) return;
    navigator.serviceWorker.register("sw.js").then(function (registration) {
      function handOver(worker) {
        settled.then(function () { worker.postMessage("activate"); });
      }
      function watch(worker) {
        worker.addEventListener("statechange", function () {
          if (worker.state === "installed" && registration.active) handOver(worker);
        });
      }
      if (registration.waiting) handOver(registration.waiting);
      if (registration.installing) watch(registration.installing);
      registration.addEventListener("updatefound", function () {
        if (registration.installing) watch(registration.installing);
      });
    }).catch(function (error) {
      console.info("Quorvel: nessun uso offline:", error.message);
    });
  }

  function start() {
    window.addEventListener("error", function (event) {
      if (isTrap(event.error)) stop(event.error.message);
    });
    window.addEventListener("unhandledrejection", function (event) {
      if (isTrap(event.reason)) stop(event.reason.message);
    });
    dialogOk.addEventListener("click", function () { dialog.close(); });
    // Back to where the focus was, explicitly: engines differ in where a
    // closed modal dialog leaves it.
    dialog.addEventListener("close", function () {
      const to = returnFocus;
      returnFocus = null;
      if (to && to.isConnected && !form.hidden) to.focus();
    });
    form.querySelectorAll("button[data-command]").forEach(function (button) {
      const command = commands[button.dataset.command];
      button.addEventListener("click", function () { command(button); });
    });

    if (!webAssemblyWorks()) {
      end("unsupported", "Questo browser non può avviare Quorvel: non esegue WebAssembly, " +
                         "con cui Quorvel fa i suoi calcoli. Apri la pagina con una versione " +
                         "recente di Firefox, Chromium, Chrome, Edge o Safari.");
      return;
    }
    const pageLoaded = new Promise(function (resolve) {
      window.addEventListener("load", resolve, { once: true });
    });
    loaded = loadCore().then(function (module) {
      core = module;
      return module;
    });
    const face = document.fonts ? document.fonts.ready : Promise.resolve();
    const whenDone = function (promise) { return promise.catch(function () {}); };
    keepForOffline(Promise.all([pageLoaded, whenDone(loaded), whenDone(face)]));
    Promise.all([loaded, face]).then(function () {
      if (ended) return;
      status.hidden = true;
      message.textContent = "";
      root.dataset.quorvel = "ready";
    }, function (error) {
      fail(error.message);
    });
  }

  start();
})();
