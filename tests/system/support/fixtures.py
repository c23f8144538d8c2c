"""The fixtures that every test can ask for. Each test has a sandbox to itself, so ports and paths can be fixed."""

import itertools
from pathlib import Path

import pytest

from support import REFERENCE_DATA
from support.board import Board, Syslog
from support.programs import Programs
from support.redis import Redis
from support.wire import SerialPort


@pytest.fixture
def redis():
    """A running redis-server on the gateway's unix socket and on port 6379. It ends with the sandbox."""
    server = Redis()
    server.start()
    return server


@pytest.fixture
def programs():
    owner = Programs()
    yield owner
    owner.finish()


@pytest.fixture
def board():
    return Board()


@pytest.fixture
def syslog():
    return Syslog()


@pytest.fixture
def serial_port():
    """Makes serial ports: /dev/ttyS0, /dev/ttyS1 and so on, or at the path given."""
    numbers = itertools.count()
    return lambda path=None: SerialPort(path or f"/dev/ttyS{next(numbers)}")


@pytest.fixture
def tmp_path():
    path = Path("/tmp/test")
    path.mkdir()
    return path


@pytest.fixture
def reference_data():
    """The folder of frames recorded from real devices and other software."""
    if not REFERENCE_DATA.is_dir():
        pytest.skip("QUORIN_REFERENCE_DATA names no folder")
    return REFERENCE_DATA


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item):
    """A failure shows the end of what the programs printed."""
    report = (yield).get_result()
    if report.failed and (owner := (item.funcargs or {}).get("programs")):
        for program in owner.started:
            title = f"{program.name} (status {program.status})"
            report.sections.append((title, program.stdout[-3000:] + program.stderr[-3000:]))
