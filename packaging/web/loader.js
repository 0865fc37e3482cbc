// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Starts the program in the page: checks that the browser can run it,
// downloads its two files with a progress bar in bytes, starts it in the
// element #quorvel, and says in the page when it was closed, could not
// start or stopped on an error. Every message is plain text of the page.
// Nothing is stored but the service worker's cache of this release (sw.js),
// and nothing is asked of any other site.
"use strict";

(function () {
  const script = document.currentScript;
  const program = script.dataset.program;
  const sizes = {
    js: Number(script.dataset.jsBytes),
    wasm: Number(script.dataset.wasmBytes),
  };
  const container = document.getElementById("quorvel");
  const status = document.getElementById("stato");
  const message = document.getElementById("messaggio");
  const bar = document.getElementById("avanzamento");
  const bytes = document.getElementById("byte");
  const megabytes = new Intl.NumberFormat("it-IT", {
    minimumFractionDigits: 1,
    maximumFractionDigits: 1,
  });

  function showMessage(text, withBar) {
    container.hidden = true;
    container.replaceChildren();
    status.hidden = false;
    message.textContent = text;
    bar.hidden = !withBar;
    bytes.hidden = !withBar;
  }

  function fail(text) {
    showMessage(text + " Ricarica la pagina per riprovare.", false);
  }

  function webAssemblyWorks() {
    return typeof WebAssembly === "object" && typeof WebAssembly.instantiate === "function";
  }

  function webGLWorks() {
    try {
      const canvas = document.createElement("canvas");
      return !!(window.WebGLRenderingContext &&
                (canvas.getContext("webgl2") || canvas.getContext("webgl")));
    } catch (e) {
      return false;
    }
  }

  // The service worker keeps this release for use offline; browsers allow
  // one only on https or on this computer (localhost).
  function keepForOffline() {
    if (!("serviceWorker" in navigator) || !window.isSecureContext) return;
    navigator.serviceWorker.register("sw.js").catch(function (error) {
      console.info("Quorvel: nessun uso offline:", error.message);
    });
  }

  // WebKitGTK on X gives Shift+Tab (the X key ISO_Left_Tab) as key
  // "Unidentified" with code "Tab", which the window's key handling does not
  // know, so Shift+Tab did not move the focus back. Such a key is handed on
  // as the Tab key it is, with its modifiers, before anything else sees it.
  function nameUnidentifiedTab() {
    for (const type of ["keydown", "keyup"]) {
      window.addEventListener(type, function (event) {
        if (event.key !== "Unidentified" || event.code !== "Tab") return;
        event.stopImmediatePropagation();
        event.preventDefault();
        event.target.dispatchEvent(new KeyboardEvent(type, {
          key: "Tab", code: "Tab", keyCode: 9, which: 9, location: event.location,
          shiftKey: event.shiftKey, ctrlKey: event.ctrlKey, altKey: event.altKey,
          metaKey: event.metaKey, repeat: event.repeat, bubbles: true, cancelable: true,
        }));
      }, true);
    }
  }

  // Qt's clipboard asks navigator.permissions about "clipboard-read" and
  // "clipboard-write" and never looks at the answer. WebKit rejects a name it
  // does not know instead of answering, and that rejection, which nobody
  // handles, reached the console as an error. Such a name is answered as
  // not granted.
  function answerUnknownPermissions() {
    const permissions = navigator.permissions;
    if (!permissions || typeof permissions.query !== "function") return;
    const query = permissions.query.bind(permissions);
    permissions.query = function (descriptor) {
      return query(descriptor).catch(function () {
        return { name: descriptor && descriptor.name, state: "denied", onchange: null };
      });
    };
  }

  // A trap in the program's code (WebAssembly's RuntimeError: an access
  // outside its memory, an unreachable point) thrown out of one of its
  // callbacks reaches the page as an uncaught error, and the runtime goes
  // on: the window stays, drawn in part or holding values the program was
  // still computing, and answers no more, or answers from a broken state.
  // Such a window cannot be trusted, so `stop` takes it away and says why.
  function stopOnTrap(stop) {
    window.addEventListener("error", function (event) {
      if (event.error instanceof WebAssembly.RuntimeError) stop(event.error.message);
    });
    window.addEventListener("unhandledrejection", function (event) {
      if (event.reason instanceof WebAssembly.RuntimeError) stop(event.reason.message);
    });
  }

  const total = sizes.js + sizes.wasm;
  const received = { js: 0, wasm: 0 };
  function showProgress() {
    const done = received.js + received.wasm;
    bar.max = total;
    bar.value = Math.min(done, total);
    bytes.textContent = "Scaricati " + megabytes.format(done / 1e6) + " MB di " +
                        megabytes.format(total / 1e6) + " MB";
  }

  // The file's bytes, counted as they arrive (uncompressed, whatever the
  // server's encoding).
  async function download(kind) {
    const name = program + "." + kind;
    let response;
    try {
      response = await fetch(name);
    } catch (e) {
      throw new Error("Non è stato possibile scaricare " + name +
                      ": la rete non risponde.");
    }
    if (!response.ok) {
      throw new Error("Non è stato possibile scaricare " + name + " (errore " +
                      response.status + " del server).");
    }
    const chunks = [];
    if (response.body && response.body.getReader) {
      const reader = response.body.getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        chunks.push(value);
        received[kind] += value.length;
        showProgress();
      }
    } else {
      const whole = new Uint8Array(await response.arrayBuffer());
      chunks.push(whole);
      received[kind] += whole.length;
      showProgress();
    }
    return new Blob(chunks);
  }

  function loadScript(blob) {
    return new Promise(function (resolve, reject) {
      const url = URL.createObjectURL(blob);
      const element = document.createElement("script");
      element.src = url;
      element.onload = function () { URL.revokeObjectURL(url); resolve(); };
      element.onerror = function () {
        URL.revokeObjectURL(url);
        reject(new Error("Non è stato possibile avviare " + program + ".js."));
      };
      document.head.appendChild(element);
    });
  }

  function closed() {
    showMessage("Quorvel è stato chiuso. Per aprirlo di nuovo, ricarica la pagina.", false);
  }

  async function start() {
    if (!webAssemblyWorks()) {
      showMessage("Questo browser non può avviare Quorvel: non esegue WebAssembly. " +
                  "Apri la pagina con una versione recente di Firefox, Chromium, Chrome, " +
                  "Edge o Safari.", false);
      return;
    }
    if (!webGLWorks()) {
      showMessage("Questo browser non può avviare Quorvel: WebGL, con cui Quorvel disegna " +
                  "la finestra, manca o è disattivato. Attiva l'accelerazione grafica " +
                  "nelle impostazioni del browser, oppure usa un altro browser.", false);
      return;
    }
    keepForOffline();
    nameUnidentifiedTab();
    answerUnknownPermissions();
    showProgress();
    const [code, wasm] = await Promise.all([download("js"), download("wasm")]);
    message.textContent = "Avvio di Quorvel…";
    let module;
    try {
      module = await WebAssembly.compile(await wasm.arrayBuffer());
    } catch (e) {
      throw new Error("Il file " + program + ".wasm è danneggiato.");
    }
    await loadScript(code);
    let ended = false;
    const settings = {
      qtContainerElements: [container],
      qtFontDpi: 96,
      instantiateWasm: function (imports, done) {
        WebAssembly.instantiate(module, imports).then(function (instance) {
          done(instance, module);
        }, function (error) {
          fail("Quorvel non si è avviato (" + error.message + ").");
        });
        return {};
      },
      locateFile: function (name) { return name; },
      print: function (text) { console.log(text); },
      printErr: function (text) { console.warn(text); },
      onAbort: function (what) {
        if (ended) return;
        ended = true;
        fail("Quorvel si è fermato per un errore (" + what + ").");
      },
      onExit: function () {
        if (ended) return;
        ended = true;
        closed();
      },
    };
    stopOnTrap(settings.onAbort);
    // The element is shown before the program starts, so that the program
    // finds it at its size.
    status.hidden = true;
    container.hidden = false;
    await window.createQtAppInstance(settings);
  }

  start().catch(function (error) {
    fail(error.message);
  });
})();
