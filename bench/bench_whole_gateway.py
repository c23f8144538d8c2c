"""What each daemon costs while all of them run, and whether the 104 publisher stays the same size over a long life."""

import os
import subprocess
import time
from pathlib import Path

from support.iec104_master import Iec104Master, config, station
from support.iec_master_asdu import signal
from support.programs import executable
from support.whole_gateway import WholeGateway

IDLE_SECONDS = 20
RECONNECTS, EVENTS_EACH = 1000, 1000


def stripped_kb(name):
    subprocess.run(["strip", "-o", "/tmp/stripped", executable(name)], check=True)
    return Path("/tmp/stripped").stat().st_size / 1024


def test_each_daemon_at_rest(redis, programs, board, figure):
    """Every link is up, devices and publishers are polled once a second, and no value changes."""
    gateway = WholeGateway(redis, programs, board, poll_ms=1000)
    gateway.assert_works()
    before, began = {name: daemon.cpu_seconds for name, daemon in gateway.daemons.items()}, time.monotonic()
    for _ in range(IDLE_SECONDS):
        gateway.poll()
        time.sleep(1)
    elapsed = time.monotonic() - began
    shares = {name: (daemon.cpu_seconds - before[name]) / elapsed for name, daemon in gateway.daemons.items()}
    for name, daemon in sorted(gateway.daemons.items()):
        figure(f"{name}, idle CPU", shares[name] * 100, "%", at_most=1)
        figure(f"{name}, peak memory", daemon.peak_memory_mb, "MB")
        figure(f"{name}, stripped", stripped_kb(name), "kB")
    gateway.assert_works()


def test_the_104_publisher_does_not_grow(redis, programs, figure):
    signals = [signal(n + 1, 36, f"dev/{n}") for n in range(100)]
    publisher = programs.start("iec104-publisher", config(station(signals, cache_size=EVENTS_EACH)))
    events = [("PUBLISH", f"dev/{n % 100}", f"{n},1700000000000") for n in range(EVENTS_EACH)]

    def footprint_after(connections):
        for number in range(connections):
            master = Iec104Master().start()
            redis.pipeline(events)
            assert master.values(EVENTS_EACH) == [(n % 100 + 1, n) for n in range(EVENTS_EACH)]
            assert master.drain() == []
            if number < connections - 1:
                master.close()
        # Taken with the last master connected: by then the publisher has let go of all the earlier ones.
        footprint = (publisher.peak_memory_mb * 1024, len(os.listdir(f"/proc/{publisher.process.pid}/fd")),
                     len(redis("CLIENT", "LIST").splitlines()))
        master.close()
        return footprint

    warm, late = footprint_after(50), footprint_after(RECONNECTS)
    what = f"iec104-publisher, growth over {RECONNECTS:,} reconnects and {RECONNECTS * EVENTS_EACH:,} events"
    # The allowance for memory is the allocator's slack: one byte left behind per event would be four times as much.
    for before, after, unit, allowed in zip(warm, late, ["kB", "descriptors", "Redis clients"], [256, 0, 0]):
        figure(what, after - before, unit, at_most=allowed, yardstick=f"{before:,.0f} at the start")
