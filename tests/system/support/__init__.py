"""What the system tests and benchmarks share: the sandbox, its fixtures and the simulated peers."""

import os
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
BUILD = Path(os.environ.get("QUORIN_BUILD", REPO / "build")).resolve()
EXAMPLES = REPO / "examples"
REFERENCE_DATA = Path(os.environ.get("QUORIN_REFERENCE_DATA", REPO / "../shared/data")).resolve()

# How long to wait for something that must happen. It is generous because it only counts when a test fails.
DEADLINE = 30


def wait_for(condition, what="the condition", timeout=DEADLINE):
    """Polls until condition() is true, and returns its result."""
    end = time.monotonic() + timeout
    while not (result := condition()):
        if time.monotonic() > end:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.01)
    return result
