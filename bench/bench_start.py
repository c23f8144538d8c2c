"""Start-up of the publishers with many signals: time to ready, and the memory held at start against what stays.

Start is from the process's creation to its ready file, each signal with a stored record; peak is VmHWM and steady is
VmRSS 1.5 s after ready. Each figure is the median of three starts, with the load average of the machine beside it.
"""

import os
import time
from statistics import median

import pytest

from support.iec61850 import install_model, measurement, server, signal

COUNTS = (10_000, 100_000)
RUNS = 3
# A start at 100,000 signals may take long before it is mended; the figure says how long.
SLOW_START = 600


def load():
    return "load " + " ".join(open("/proc/loadavg").read().split()[:3])


def measure(programs, start):
    """Starts the program three times; returns start (s), peak (MB) and steady (MB), each the median, and the load."""
    runs = []
    for _ in range(RUNS):
        began = time.monotonic()
        program = start()
        program.wait_ready(SLOW_START)
        took = time.monotonic() - began
        time.sleep(1.5)
        runs.append((took, program.peak_memory_mb, program.resident_memory_mb))
        program.stop()
    return (*map(median, zip(*runs)), load())


def report(figure, name, figures, before):
    """figures: {count: (start, peak, steady)}; before: {count: "the issue's figures"}."""
    small, large = (figures[count] for count in COUNTS)
    for count, (took, peak, steady, machine) in figures.items():
        figure(f"{name}, start with {count:,} signals", took, "s", at_most=3 if count == COUNTS[-1] else None,
               yardstick=f"{machine}; before {before[count][0]}")
        figure(f"{name}, peak / steady with {count:,} signals", peak / steady, "x", at_most=1.25,
               yardstick=f"{peak:.1f} / {steady:.1f} MB; before {before[count][1]}")
    figure(f"{name}, start at 100,000 / start at 10,000", large[0] / small[0], "x", at_most=12,
           yardstick=f"before {before['ratio']}")
    figure(f"{name}, steady memory per signal", (large[2] - small[2]) * 1024 * 1024 / (COUNTS[-1] - COUNTS[0]),
           "bytes", at_most=300, yardstick=f"before {before['per signal']}")


def modbus_publisher(redis, programs, count):
    # A unit has only 65,536 registers, so 100,000 signals take two.
    signals = [{"enable": True, "slave_id": 1 + n // 60_000, "function": 3, "register_address": n % 60_000,
                "number_type": "UNSIGNED16", "input_topic": f"t/{n}", "output_topic": f"t/{n}/cmd"}
               for n in range(count)]
    config = {"enable": True, "device_alias": "many", "mode": "tcp", "port": 1502, "bind_address": "127.0.0.1",
              "host": "127.0.0.1", "signals": signals}
    return lambda: programs.start("modbus-publisher", config, ready=False)


def iec61850_publisher(redis, programs, count):
    items = [f"AnIn{n}" for n in range(count)]
    install_model(map(measurement, items), [])
    config = {"devices": [server([signal(item, "MV", "MX", "mag.f", "FLOAT32") for item in items])]}
    return lambda: programs.start("iec61850-publisher", config, ready=False)


def iec104_publisher(redis, programs, count):
    from support.iec104_master import config, station
    from support.iec_master_asdu import signal as iec_signal

    signals = [iec_signal(n + 1, 36, f"dev/{n}") for n in range(count)]
    return lambda: programs.start("iec104-publisher", config(station(signals)), ready=False)


def stored_records(redis, count, topic):
    for first in range(0, count, 10_000):
        redis.pipeline([("LPUSH", topic(n), f"{n},0") for n in range(first, min(count, first + 10_000))])


# Before: measured on this machine at loads of 10 to 15, and in brackets the figures that were first reported (the
# only ones for the 104 publisher, whose start has not changed here).
PUBLISHERS = {
    "modbus-publisher": (modbus_publisher, lambda n: f"t/{n}", {
        10_000: ("1.02 s (1.7 s)", "10.2 / 8.5 MB"), 100_000: ("7.91 s (10.9 s)", "52.1 / 32.0 MB"), "ratio": "7.8",
        "per signal": "274 bytes"}),
    "iec104-publisher": (iec104_publisher, lambda n: f"dev/{n}", {
        10_000: ("(0.51 s)", "(12.3 / 11.5 MB)"), 100_000: ("(4.0 s)", "(53.5 / 44.2 MB)"), "ratio": "(7.8)",
        "per signal": "(381 bytes)"}),
    "iec61850-publisher": (iec61850_publisher, lambda n: f"in/AnIn{n}", {
        10_000: ("1.46 s (2.2 s)", "30.4 / 20.2 MB"), 100_000: ("131 s (146 s)", "229 / 116 MB"), "ratio": "90",
        "per signal": "1,118 bytes"}),
}


@pytest.mark.parametrize("name", PUBLISHERS)
def test_start_with_many_signals(redis, programs, figure, name):
    make, topic, before = PUBLISHERS[name]
    figures = {}
    for count in COUNTS:
        redis("FLUSHALL")
        stored_records(redis, count, topic)
        figures[count] = measure(programs, make(redis, programs, count))
    report(figure, name, figures, before)


def test_a_connected_104_session_holds_up_no_other_program(redis, programs, figure):
    """The longest command that a connected 104 session runs in its steady state, with 100,000 other keys."""
    from support.iec104_master import Iec104Master, config, station
    from support.iec_master_asdu import signal as iec_signal

    stored_records(redis, 100_000, lambda n: f"dev/{n}")
    programs.start("iec104-publisher", config(station([iec_signal(1, 13, "dev/0")])))
    master = Iec104Master().start()
    master.drain()
    redis("CONFIG", "SET", "slowlog-log-slower-than", 0)
    redis("CONFIG", "SET", "slowlog-max-len", 100_000)
    redis("SLOWLOG", "RESET")
    time.sleep(3)
    entries = [entry for entry in redis("SLOWLOG", "GET", -1) if entry[3][0].upper() not in ("SLOWLOG", "CONFIG")]
    redis("CONFIG", "SET", "slowlog-log-slower-than", 10_000)
    longest = max(entries, key=lambda entry: entry[2])
    scanning = sum(entry[2] for entry in entries if entry[3][0].upper() in ("SCAN", "KEYS")) / 3
    figure("iec104-publisher, longest Redis command of a connected session, 100,000 keys", longest[2] / 1000, "ms",
           at_most=1, yardstick=f"{longest[3][0]}; looking for lists {scanning / 1000:.1f} ms/s; {load()}; "
           "before KEYS 25 ms (38 ms) once a second")
