# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The runners not yet written as pytest files import the harness through
this module (tests/harness/), with the run_to_end that runs them."""

import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
from harness.display import XDisplay  # noqa: E402,F401
from harness.process import *  # noqa: E402,F401,F403
from harness.process import Failure, Skip  # noqa: E402
from harness.screen import *  # noqa: E402,F401,F403
from harness.table import *  # noqa: E402,F401,F403
from harness.table import FORM, FORM_JSON, WINDOW_CASES  # noqa: E402,F401
from harness.window import *  # noqa: E402,F401,F403
from harness.window import (BOX_ENLARGEMENTS, MESSAGE_ENLARGEMENTS,  # noqa: E402,F401
                            RESULT_CHARACTERS, Report, Window)
from harness.screen import OCR_DEADLINE  # noqa: E402,F401
from harness.process import DEADLINE, READY  # noqa: E402,F401

class Terminated(Exception):
    """The test itself was told to end."""


def run_to_end(run, name):
    """Runs a scripted run, run.main(), then run.stop() whatever its end, and
    prints the verdict; SIGTERM and SIGHUP end it as a failure, with every
    process it started ended. Returns the exit status: 0 passed, 1 failed,
    77 skipped."""
    def terminated(number, frame):
        raise Terminated("ended by signal %d" % number)
    signal.signal(signal.SIGTERM, terminated)
    signal.signal(signal.SIGHUP, terminated)
    try:
        run.main()
        status = 0
    except Skip as e:
        print("SKIP: %s" % e)
        status = 77
    except (Failure, Terminated) as e:
        print("FAIL: %s" % e)
        status = 1
    except subprocess.TimeoutExpired as e:
        print("FAIL: %s did not end within %s s" % (" ".join(map(str, e.cmd)), e.timeout))
        status = 1
    finally:
        try:
            run.stop()
        except Exception as e:  # never leave a process behind for a report's sake
            print("FAIL: cleaning up: %s" % e)
            status = 1
    if status == 0:
        print("%s: passed" % name)
    return status
