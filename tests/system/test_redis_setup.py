"""The programs on a Redis that listens on its port alone, as Debian's own redis.conf has it."""

import os

import pytest

from support import EXAMPLES
from support.redis import SOCKET

WHY = f"({SOCKET}: connect: No such file or directory)"


# Those that refuse to start say it on standard error too.
@pytest.mark.parametrize("program, complaint, ends", [
    ("modbus-collector", "Failed to start! Cannot bind to Redis!", True),
    ("fieldreader", "Failed to start Redis connection! Exit...", True),
    ("iec104-publisher", "Could not start SVX subscriber", True),
    ("dnp3-publisher", "Could not init command handler", False),
    ("modbus-publisher", "DATA_MINER: Could not start redis client", False),
    ("dnp3-collector", "Cannot bind to Redis!", False),
])
def test_a_start_without_the_socket_says_where_redis_was_looked_for(redis, programs, program, complaint, ends):
    os.unlink(SOCKET)
    daemon = programs.start(program, EXAMPLES / f"{program}.json", "-d", 7, ready=False)
    daemon.wait_output(f"{complaint} {WHY}")
    if ends:
        assert daemon.wait_exit() != 0 and f"{complaint} {WHY}" in daemon.stderr
