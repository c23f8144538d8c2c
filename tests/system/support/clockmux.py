"""Runs clockmuxd on a clock that only records, for tests of the programs that ask it to set the time.

    clock = Clockmux(programs, board).start(iec104=1)
    ...
    assert clock.wait_times() == [(1700000000, 123000)]
"""

import os
import socket
import struct
from pathlib import Path

from support import BUILD, DEADLINE, wait_for

SOCKET = "/var/run/clockmuxd.sock"
CONFIG = "/etc/config/clockmuxd"
STATUS = "service/clockmuxd/time_sync/status"
NTP, IEC101, DNP3, IEC104 = range(4)


def connect():
    link = socket.socket(socket.AF_UNIX)
    link.settimeout(DEADLINE)
    link.connect(SOCKET)
    return link


def call(method, **arguments):
    """Calls the daemon's object over the bus. Returns the status, and the reply or None."""
    body = struct.pack(">IB", 1, len(method)) + method.encode()
    for name, value in arguments.items():
        kind = [int, str, bytes].index(type(value))
        data = struct.pack(">i", value) if kind == 0 else value.encode() if kind == 1 else value
        body += bytes([len(name)]) + name.encode() + struct.pack(">BH", kind, len(data)) + data
    with connect() as link, link.makefile("rb") as answer:
        link.sendall(struct.pack(">H", len(body)) + body)
        length, status, replied = struct.unpack(">HBB", answer.read(4))
        rest, reply = answer.read(length - 2), {}
    while rest:
        name, rest = rest[1:1 + rest[0]].decode(), rest[1 + rest[0]:]
        kind, size = struct.unpack_from(">BH", rest)
        data, rest = rest[3:3 + size], rest[3 + size:]
        reply[name] = struct.unpack(">i", data)[0] if kind == 0 else data.decode() if kind == 1 else data
    return status, reply if replied else None


class Clockmux:
    def __init__(self, programs, board):
        self._programs, self._board = programs, board
        self._log = Path("/run/sandbox/clock")
        self._log.touch()
        self.hwclock = board.tool("hwclock")
        self.chronyc = board.tool("chronyc", "cat /run/sandbox/chrony")
        self.set_chrony_state("^?")

    def set_chrony_state(self, state):
        """What chronyc shows for its server; "^*" is a selected one."""
        self._board.write("/run/sandbox/chrony", f"MS Name * Stratum\n=====*\n^- a* 2\n{state} b 2\n")

    def start(self, config=None, timeout=0, clock_works=True, **priorities):
        """Enables the sources named, as in iec104=1. With clock_works=False the system refuses to set the time."""
        self._board.write(CONFIG, config or f"config timesync\n option enable 1\n option timeout {timeout}\n" + "".join(
            f"config {source}\n option enable 1\n option priority '{number}'\n" for source, number in priorities.items()))
        recorder = {
            "LD_PRELOAD": str(BUILD / "testbin/preload/libclock-recorder.so"),
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0",
        }
        self.daemon = self._programs.spawn("clockmuxd", "-d", env=recorder if clock_works else None)
        wait_for(lambda: "to ubus @" in self.daemon.stderr or not self.daemon.running, "clockmuxd")
        assert self.daemon.running, self.daemon.stderr
        return self

    @property
    def status(self):
        """The active source's name, and whether the clock counts as synchronised."""
        _, reply = call("status")
        return reply["source_name"], {"true": True, "false": False}[reply["synced"]]

    @property
    def times(self):
        """The (seconds, microseconds) of each time that the clock was set to or moved by."""
        return [tuple(map(int, line.split()[1:])) for line in self._log.read_text().splitlines()]

    def wait_times(self, count=1):
        wait_for(lambda: len(self.times) >= count, "the clock to be set")
        return self.times
