# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Debian's three browser engines, each started headed on the test's X
display with a new profile of its own, and driven through its own
automation protocol only to open and reload the page, to run a line of
script in it, to set a script to run before the page's own, and to collect
what its console reports as an error or a warning. Keys and
clicks never go through these: they are the display's, as a person's are.

- Chromium through chromedriver (chromium-driver), with Selenium; a
  service worker stopped through a DevTools connection of the test's own;
- Firefox ESR through WebDriver BiDi, which Firefox serves itself, over a
  WebSocket (python3-websocket): Debian has no geckodriver;
- WebKitGTK's MiniBrowser through WebKitWebDriver (webkit2gtk-driver), with
  Selenium; its console through WebKit's own remote inspector.

Every process a browser starts inherits MARK in its environment, which is
how the test finds each one that is left at the end.

- started(engine, env, scratch, language, headless, chromium_arguments,
  node): the one start and end of a browser, a context manager: `engine`
  started under `env` (its processes marked with `scratch`), headless or
  headed, with its profile in `scratch`; its console and log in the report
  of a test under `node` that fails (harness/report.py; by default the
  test running now); at the end stopped, every marked process ended, and a
  Failure if any had to be. Only Chromium runs headless (Failure).
- on_screen(engine, scratch, language, screen, node): a browser of the
  engine with a new profile in `scratch`, every process it starts marked;
  with `screen` (w, h) headed on an X display of that size of its own
  (harness/screen.py's started), without one Chromium headless. It gives
  (browser, display), and at its end stops both, whatever happens.
"""

import contextlib
import json
import os
import re
import socket
import subprocess
import urllib.request

import websocket
from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service as ChromeService

from harness import process, report, screen
from harness.process import DEADLINE, Failure, die_with_test, end_processes, log_text, wait_until

MARK = "QUORVEL_WEB_RUN"
START_DEADLINE = 60.0  # a browser's start with a new profile, on a busy machine
LOAD_DEADLINE = 60.0  # a page load, the wasm compiled

# Every element under root (root itself not) that matches selector, in
# document order, found by walking the tree: a script expression for the
# tests' own scripts, which use it in place of querySelectorAll. WebKitGTK
# 2.50's web process may abort when a list made by querySelectorAll is
# freed after its document was left (a release assertion on a CheckedPtr's
# count, CheckedRef.h:290); a test that asks the page about its elements
# and reloads it at once met that about one run in ten.
ELEMENTS = ("(function (root, selector) { var found = [];"
            " (function walk(e) { for (var c = e.firstElementChild; c; c = c.nextElementSibling) {"
            " if (c.matches(selector)) found.push(c); walk(c); } })(root);"
            " return found; })")
WINDOW_SIZE = (1000, 740)


class Browser:
    """One engine, started under `env` (the display, the language and the
    mark), with its profile in `scratch`; `language` a BCP 47 tag."""

    name = None

    def __init__(self, env, scratch, language):
        self.env = dict(env)
        self.scratch = scratch
        self.language = language
        self.profile = os.path.join(scratch, "%s-%s-profile" % (self.name, language))
        os.makedirs(self.profile, exist_ok=True)
        self.log_path = os.path.join(scratch, "%s-%s.log" % (self.name, language))
        self.seen_errors = []

    def log_tail(self):
        return log_text(self.log_path, 1500)

    def console_report(self):
        """What the page's console and the browser's own log said, for a
        failure's message: the console's errors and warnings, and the log's
        last lines."""
        try:
            errors = self.errors()
        except Exception as e:  # the console only explains a failure
            errors = ["(unreadable: %s)" % e]
        log = [line for line in self.log_tail().splitlines() if line.strip()][-8:]
        return errors, log

    def evaluate(self, expression):
        """The value of a script expression in the page, as JSON gives it."""
        text = self.script("JSON.stringify(%s)" % expression)
        return None if text is None else json.loads(text)

    # Each engine's own:
    #   start(), open(url), reload(), stop();
    #   script(code): the value of an expression in the page;
    #   errors(): the console's errors and warnings so far;
    #   preload(source): a script run in the page's own world before the
    #   page's own scripts, on every later load of the page (not the one
    #   shown now).


class Chromium(Browser):
    name = "chromium"
    headless = False  # headed on the display; headless for the benchmarks
    # WebGL through SwiftShader, Chromium's own software renderer, for a page
    # that draws into a canvas with it: a machine without a GPU has no WebGL
    # otherwise. A page of HTML controls needs none of it.
    webgl = False
    extra_arguments = ()  # further command-line arguments, for a run that needs them

    def start(self):
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        arguments = [
            "--user-data-dir=" + self.profile, "--no-first-run", "--no-default-browser-check",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-quic", "--password-store=basic", "--force-device-scale-factor=1",
            "--window-position=0,0", "--window-size=%d,%d" % WINDOW_SIZE,
            "--lang=" + self.language] + (["--headless=new"] if self.headless else []) + (
                ["--use-angle=swiftshader", "--enable-unsafe-swiftshader"] if self.webgl else []) + [
                    *self.extra_arguments]
        # Chromium refuses to run as root inside its sandbox.
        if os.geteuid() == 0:
            arguments.append("--no-sandbox")
        for argument in arguments:
            options.add_argument(argument)
        options.add_experimental_option("prefs", {"intl.accept_languages": self.language})
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.env["LANGUAGE"] = self.language.replace("-", "_")
        service = ChromeService("/usr/bin/chromedriver", env=self.env, log_path=self.log_path)
        self.driver = webdriver.Chrome(service=service, options=options)
        self.driver.set_page_load_timeout(LOAD_DEADLINE)
        self.driver.set_script_timeout(DEADLINE)

    def open(self, url):
        self.driver.get(url)

    def reload(self):
        self.driver.refresh()

    def preload(self, source):
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": source})

    def script(self, code):
        return self.driver.execute_script("return " + code)

    def stop_active_service_worker(self, url):
        """Stops the running active service worker of the page at `url`
        while another worker waits, as Chromium stops an idle one: it never
        stops a worker that DevTools is attached to, and chromedriver
        attaches to every one. Nothing is stopped once none waits. Through a
        DevTools connection of its own, closed at the end."""
        address = self.driver.capabilities["goog:chromeOptions"]["debuggerAddress"]
        with urllib.request.urlopen("http://%s/json/version" % address, timeout=DEADLINE) as r:
            browser = json.load(r)["webSocketDebuggerUrl"]
        devtools = websocket.create_connection(browser, timeout=DEADLINE, suppress_origin=True)
        try:
            sent = []

            def send(method, session=None, **params):
                sent.append(method)
                message = {"id": len(sent), "method": method, "params": params}
                if session:
                    message["sessionId"] = session
                devtools.send(json.dumps(message))
                return len(sent)

            versions = {}

            def answer(number):
                while True:
                    message = json.loads(devtools.recv())
                    if message.get("method") == "ServiceWorker.workerVersionUpdated":
                        for version in message["params"]["versions"]:
                            versions[version["versionId"]] = version
                    if message.get("id") == number:
                        if "error" in message:
                            raise Failure("Chromium: %s: %s" % (sent[number - 1],
                                                                message["error"]))
                        return message.get("result", {})

            targets = answer(send("Target.getTargets"))["targetInfos"]
            page = next((t["targetId"] for t in targets if t["type"] == "page" and
                         t["url"] == url), None)
            if page is None:
                raise Failure("Chromium: no page at %s among %s" % (url, targets))
            session = answer(send("Target.attachToTarget", targetId=page,
                                  flatten=True))["sessionId"]
            answer(send("ServiceWorker.enable", session))

            def active():
                answer(send("Runtime.evaluate", session, expression="0"))
                # Once the workers are known: enabling the domain reports them.
                if versions and not any(v["status"] == "installed" for v in versions.values()):
                    return "none waits"
                return next((v for v in versions.values() if v["status"] == "activated" and
                             v["runningStatus"] == "running"), None)
            version = wait_until("Chromium's running active service worker", active,
                                 timeout=DEADLINE, interval=0.1)
            if version != "none waits":
                answer(send("ServiceWorker.stopWorker", session,
                            versionId=version["versionId"]))
            answer(send("Target.detachFromTarget", sessionId=session))
        finally:
            devtools.close()

    def errors(self):
        for entry in self.driver.get_log("browser"):
            if entry.get("level") in ("SEVERE", "WARNING"):
                self.seen_errors.append("%s: %s" % (entry.get("level").lower(),
                                                    entry.get("message", "")))
        return list(self.seen_errors)

    def stop(self):
        driver, self.driver = getattr(self, "driver", None), None
        if driver:
            try:
                driver.quit()
            except (WebDriverException, OSError):
                pass


class WebKit(Browser):
    """WebKitGTK's MiniBrowser, driven through WebKit's own remote inspector
    (the protocol of its Web Inspector, JSON over a WebSocket), served on a
    free port of 127.0.0.1. WebKitWebDriver has no console log, the views it
    makes do not take MiniBrowser's setting that prints the console, and a
    browser it drives cannot serve the inspector beside the driver's own
    connection: the inspector gives the page's console and its scripts."""

    name = "webkit"
    MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
    LOOK_AGAIN = 5.0  # s: how often a silent inspector's browser is looked at

    def start(self):
        # WebKitGTK takes the page's language from the locale.
        locale = self.language.replace("-", "_") + ".UTF-8"
        self.env.update(LANG=locale, LC_ALL=locale, LANGUAGE=self.language.replace("-", "_"))
        # MiniBrowser keeps its data under the XDG folders.
        self.env.update(XDG_DATA_HOME=os.path.join(self.profile, "data"),
                        XDG_CACHE_HOME=os.path.join(self.profile, "cache"),
                        XDG_CONFIG_HOME=os.path.join(self.profile, "config"))
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.inspector = "127.0.0.1:%d" % probe.getsockname()[1]
        self.env["WEBKIT_INSPECTOR_HTTP_SERVER"] = self.inspector
        # No accelerated compositing: on Xvfb its OpenGL is Mesa's software
        # renderer, with which WebKitGTK's compositor may stop drawing for
        # good. On 2 busy cores, about one page run in a hundred met it: the
        # page had closed its message box on a key, and the window still
        # showed the box 35 s later, a pointer move notwithstanding. Without
        # compositing WebKitGTK draws the same page on the CPU itself.
        self.env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
        # JavaScriptCore runs with its defaults. The earlier page, the whole
        # Qt program as 8.6 MB of WebAssembly, met a trap there about one run
        # in a hundred on a busy machine while JavaScriptCore compiled it on
        # threads of its own; with the core alone, 317 runs under load met
        # none. The page's answer to a trap is checked on its own
        # (tests/web/test_page.py).
        self.log = open(self.log_path, "wb")
        self.process = None
        self.connection = None
        self.next_id = 0

    def open(self, url):
        """MiniBrowser opens the page itself, in a window of the given size."""
        self.process = subprocess.Popen(
            [self.MINIBROWSER, "--geometry=%dx%d+0+0" % WINDOW_SIZE, url],
            env=self.env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
            preexec_fn=die_with_test)

        def target():
            if self.process.poll() is not None:
                raise Failure("MiniBrowser ended at start with status %d: %s" % (
                    self.process.returncode, self.log_tail()))
            try:
                with urllib.request.urlopen("http://%s/" % self.inspector, timeout=5) as answer:
                    listing = answer.read().decode("utf-8", "replace")
            except OSError:
                return None
            paths = re.findall(r"/socket/\d+/\d+/WebPage", listing)
            return paths[0] if paths else None
        path = wait_until("WebKit's remote inspector", target, timeout=START_DEADLINE,
                          interval=0.1)
        self.connection = websocket.create_connection("ws://%s%s" % (self.inspector, path),
                                                      timeout=self.LOOK_AGAIN,
                                                      suppress_origin=True)
        self.target = None
        self.receive(lambda message, inner: self.target is not None)
        # The console replays the page's messages since its load.
        self.command("Console.enable")
        self.wait_loaded(url)

    def wait_loaded(self, url=None):
        wait_until("the page to load", lambda: self.script(
            "document.readyState == 'complete'%s" % (
                " && location.href == %s" % json.dumps(url) if url else "")),
            timeout=LOAD_DEADLINE, interval=0.1)

    def receive(self, done):
        """Reads the inspector's messages until done(message, inner) holds,
        inner for a message of the page's own; keeps the page's target and
        its console's errors on the way."""
        silent = 0.0
        while True:
            try:
                message = json.loads(self.connection.recv())
            except websocket.WebSocketTimeoutException:
                # A web process that ended takes its inspector's target
                # along, and MiniBrowser says so in its log.
                silent += self.LOOK_AGAIN
                if "WebProcess CRASHED" in self.log_tail():
                    raise Failure("WebKitGTK's web process crashed, the page's target %s; "
                                  "MiniBrowser's log ends: %s" % (
                                      self.target, self.log_tail()[-600:]))
                if silent < LOAD_DEADLINE:
                    continue
                raise Failure("WebKit's remote inspector sent nothing for %.0f s, the page's "
                              "target %s; MiniBrowser's log ends: %s" % (
                                  silent, self.target, self.log_tail()[-600:]))
            silent = 0.0
            if os.environ.get("DEBUG_INSPECTOR"):
                print("inspector:", str(message)[:200], flush=True)
            inner = message.get("method") == "Target.dispatchMessageFromTarget"
            if message.get("method") == "Target.targetCreated" and \
                    message["params"]["targetInfo"].get("type") == "page":
                self.target = message["params"]["targetInfo"]["targetId"]
            elif inner:
                message = json.loads(message["params"]["message"])
                entry = message.get("params", {}).get("message", {})
                if message.get("method") == "Console.messageAdded" and \
                        entry.get("level") in ("error", "warning"):
                    frames = entry.get("stackTrace", {})
                    frames = frames.get("callFrames", []) if isinstance(frames, dict) else frames
                    where = ["%s %s:%s" % (f.get("functionName") or "?", f.get("url"),
                                           f.get("lineNumber")) for f in frames[:3]]
                    error = "%s: %s (%s:%s%s)" % (entry["level"], entry.get("text"),
                                                  entry.get("url"), entry.get("line"),
                                                  "; " + ", ".join(where) if where else "")
                    if error not in self.seen_errors:
                        self.seen_errors.append(error)
            if done(message, inner):
                return message

    def command(self, method, **params):
        """One command to the page and its answer."""
        self.next_id += 1
        number = self.next_id
        self.connection.send(json.dumps({"id": number, "method": "Target.sendMessageToTarget",
                                         "params": {"targetId": self.target, "message": json.dumps(
                                             {"id": number, "method": method, "params": params})}}))
        answer = self.receive(lambda message, inner: inner and message.get("id") == number)
        if "error" in answer:
            raise Failure("WebKit: %s: %s" % (method, answer["error"]))
        return answer["result"]

    def reload(self):
        # Page.reload answers before the navigation commits: the old
        # document, marked, must not pass for the new one.
        self.script("window.quorvelReloaded = true")
        self.command("Page.reload")
        wait_until("the page to load again", lambda: self.script(
            "!window.quorvelReloaded && document.readyState == 'complete'"),
            timeout=LOAD_DEADLINE, interval=0.1)
        self.command("Console.enable")

    def preload(self, source):
        # The inspector's bootstrap script: one at a time, the last one set;
        # its page agent runs it only once enabled.
        self.command("Page.enable")
        self.command("Page.setBootstrapScript", source=source)

    def script(self, code):
        result = self.command("Runtime.evaluate", expression=code, returnByValue=True)
        if result.get("wasThrown"):
            raise Failure("WebKit: %s threw %s" % (code, result.get("result")))
        return result.get("result", {}).get("value")

    def errors(self):
        self.script("0")
        return list(self.seen_errors)

    def stop(self):
        connection, self.connection = getattr(self, "connection", None), None
        if connection:
            connection.close()
        process = getattr(self, "process", None)
        if process:
            end_processes([process], grace=10)
        if getattr(self, "log", None):
            self.log.close()

    def log_tail_all(self):
        return log_text(self.log_path)


class Firefox(Browser):
    name = "firefox"

    def start(self):
        prefs = {
            "intl.accept_languages": self.language,
            "browser.shell.checkDefaultBrowser": False,
            "browser.startup.homepage_override.mstone": "ignore",
            "browser.startup.page": 0,
            "browser.aboutwelcome.enabled": False,
            "datareporting.policy.dataSubmissionEnabled": False,
            "toolkit.telemetry.reportingpolicy.firstRun": False,
            "app.update.disabledForTesting": True,
            "layout.css.devPixelsPerPx": "1.0",
        }
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            for key, value in prefs.items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(key), json.dumps(value)))
        self.log = open(self.log_path, "wb")
        # It starts on an empty page of its own that is not about:blank:
        # on about:blank the keyboard stays in the address bar, and the
        # pages it goes to from there do not get it.
        self.process = subprocess.Popen(
            ["/usr/bin/firefox-esr", "--profile", self.profile, "--no-remote", "--new-instance",
             "--remote-debugging-port=0", "-width", str(WINDOW_SIZE[0]),
             "-height", str(WINDOW_SIZE[1]), "data:text/html,"],
            env=self.env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
            preexec_fn=die_with_test)

        def address():
            if self.process.poll() is not None:
                raise Failure("firefox ended at start with status %d: %s" % (
                    self.process.returncode, self.log_tail()))
            m = re.search(r"WebDriver BiDi listening on (ws://\S+)", self.log_tail_all())
            return m.group(1) if m else None
        url = wait_until("Firefox's WebDriver BiDi server", address, timeout=START_DEADLINE,
                         interval=0.1)
        # Firefox turns away WebSocket requests that carry an Origin.
        self.socket = websocket.create_connection(url.rstrip("/") + "/session",
                                                  timeout=LOAD_DEADLINE, suppress_origin=True)
        self.next_id = 0
        self.command("session.new", capabilities={})
        self.command("session.subscribe", events=["log.entryAdded"])
        tree = self.command("browsingContext.getTree")
        self.context = tree["contexts"][0]["context"]

    log_tail_all = WebKit.log_tail_all

    def command(self, method, **params):
        """One BiDi command and its result; the events that come before it
        are kept."""
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("type") == "event" or "method" in message and "id" not in message:
                entry = message.get("params", {})
                if message.get("method") == "log.entryAdded" and \
                        entry.get("level") in ("error", "warn"):
                    self.seen_errors.append("%s: %s" % (entry["level"], entry.get("text", "")))
                continue
            if message.get("id") != self.next_id:
                continue
            if message.get("type") == "error" or "error" in message:
                raise Failure("Firefox: %s: %s: %s" % (method, message.get("error"),
                                                       message.get("message")))
            return message.get("result", {})

    def open(self, url):
        self.command("browsingContext.navigate", context=self.context, url=url, wait="complete")

    def reload(self):
        self.command("browsingContext.reload", context=self.context, wait="complete")

    def preload(self, source):
        self.command("script.addPreloadScript",
                     functionDeclaration="function () {\n%s\n}" % source,
                     contexts=[self.context])

    def script(self, code):
        result = self.command("script.evaluate", expression=code, awaitPromise=True,
                              target={"context": self.context})
        if result.get("type") == "exception":
            raise Failure("Firefox: %s threw %s" % (code, result.get("exceptionDetails")))
        return result.get("result", {}).get("value")

    def errors(self):
        # The events that came since the last command.
        self.script("0")
        return list(self.seen_errors)

    def stop(self):
        socket, self.socket = getattr(self, "socket", None), None
        if socket:
            try:
                self.next_id += 1
                socket.send(json.dumps({"id": self.next_id, "method": "browser.close",
                                        "params": {}}))
            except (websocket.WebSocketException, OSError):
                pass
            socket.close()
        process = getattr(self, "process", None)
        if process:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            self.log.close()


ENGINES = {engine.name: engine for engine in (Chromium, Firefox, WebKit)}


def end_marked(value, grace=5.0, deadline=10.0):
    """The browser's processes (those with MARK=value) ended: harness.process's
    end_marked."""
    return process.end_marked(MARK, value, grace, deadline)


def console(browser):
    errors, log = browser.console_report()
    return "the console: %s\nthe browser's log ends: %s" % (
        " | ".join(errors) if errors else "no error", " | ".join(log) if log else "(nothing)")


@contextlib.contextmanager
def started(engine, env, scratch, language, headless=False, chromium_arguments=(), node=None):
    env = dict(env, **{MARK: scratch})
    browser = ENGINES[engine](env, scratch, language)
    browser.headless = headless
    if headless and engine != "chromium":
        raise Failure("%s runs headed only: it needs a screen" % engine)
    if chromium_arguments and engine == "chromium":
        browser.extra_arguments = tuple(chromium_arguments)
    end_report = report.on_failure(node, "browser", lambda: console(browser))
    try:
        browser.start()
        yield browser
    finally:
        end_report()
        try:
            browser.stop()
        finally:
            left = end_marked(scratch)
        if left:
            raise Failure("processes of the browser were left and had to be ended: %s" % left)


@contextlib.contextmanager
def on_screen(engine, scratch, language, size=None, node=None):
    os.makedirs(scratch, exist_ok=True)
    with contextlib.ExitStack() as stack:
        display = stack.enter_context(screen.started(scratch, node, size=size)) if size else None
        browser = stack.enter_context(started(
            engine, display.env if display else os.environ, scratch, language,
            headless=display is None, node=node))
        yield browser, display
