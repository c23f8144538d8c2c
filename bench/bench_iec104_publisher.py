import statistics
import subprocess
import time
from pathlib import Path

import pytest

from support.iec104_master import Iec104Master, config, station
from support.iec_master_asdu import signal
from support.redis import SOCKET

import callgrind

EVENTS = 20000


def start(programs, count, **keys):
    signals = [signal(n + 1, 36, f"dev/{n}") for n in range(count)]
    return programs.start("iec104-publisher", config(station(signals, **{"cache_size": EVENTS} | keys)))


def burst(redis, programs, count):
    """Returns the events per second that reach the master, and the program's peak memory."""
    redis.pipeline([("LPUSH", f"dev/{n}", "0,1") for n in range(count)])
    program = start(programs, count)
    master = Iec104Master().start()
    master.drain()
    script = Path("/tmp/burst")
    script.write_text("".join(f"PUBLISH dev/{n % count} {n},1700000000000\r\n" for n in range(EVENTS)))

    began = time.perf_counter()
    with subprocess.Popen(["redis-cli", "-s", SOCKET, "--pipe"], stdin=script.open(), stdout=subprocess.DEVNULL):
        values = master.values(EVENTS)
        rate = EVENTS / (time.perf_counter() - began)
    assert values == [(n % count + 1, n) for n in range(EVENTS)]
    memory = program.peak_memory_mb
    program.stop()
    redis("FLUSHALL")
    return rate, memory


def test_bursts(redis, programs, figure):
    yardstick = redis.round_trips_per_second()
    few, many = (max(burst(redis, programs, count)[0] for _ in range(3)) for count in (100, 10000))
    figure("iec104-publisher, burst of 20,000 events", few / yardstick, "R", at_least=0.5,
           yardstick=f"R = {yardstick:,.0f}/s")
    figure("iec104-publisher, time per event, 10,000 signals against 100", few / many, "times", at_most=1.5)
    figure("iec104-publisher, peak memory with 1,000 signals", burst(redis, programs, 1000)[1], "MB", at_most=12)


def test_latency(redis, programs, figure):
    yardstick = redis.round_trips_per_second()
    start(programs, 100)
    master = Iec104Master().start()
    times = []
    for n in range(1000):
        began = time.perf_counter()
        redis.connection.send(("PUBLISH", "dev/0", f"{n},1700000000000"))
        master.stream.readable(None)
        times.append(time.perf_counter() - began)
        master.receive()
        redis.connection.receive()
    figure("iec104-publisher, PUBLISH to frame, median", statistics.median(times) * yardstick, "round trips", at_most=10,
           yardstick=f"R = {yardstick:,.0f}/s")


def test_a_full_window_costs_no_cpu(redis, programs, figure):
    program = start(programs, 100, cache_size=100)
    master = Iec104Master(acknowledging=False).start()
    stored = redis.subscribe("events/cc1")
    for n in range(150):
        redis.publish("dev/0", f"{n},1")
        stored.next()
    assert len(master.drain()) == 12
    before = program.cpu_seconds
    time.sleep(3)
    figure("iec104-publisher, CPU while the window is full", (program.cpu_seconds - before) / 3 * 100, "%", at_most=1)


def test_instructions_per_event(redis, programs, figure):
    events = 2000
    redis.pipeline([("LPUSH", f"dev/{n}", "0,1") for n in range(100)])
    signals = [signal(n + 1, 36, f"dev/{n}") for n in range(100)]
    daemon = callgrind.start(programs, "iec104-publisher", config(station(signals, cache_size=events)))
    master = Iec104Master().start()
    master.drain()
    with daemon.counting() as count:
        redis.pipeline([("PUBLISH", f"dev/{n % 100}", f"{n},1700000000000") for n in range(events)])
        assert master.values(events) == [(n % 100 + 1, n) for n in range(events)]
    figure("iec104-publisher, burst of short floats with time, PUBLISH to I-frame", count.instructions / events,
           "instructions per event", at_most=10000, yardstick="open stack 3,096; before 45,452")


@pytest.mark.parametrize("count, most", [(100, 12), (1000, 12), (10000, 14)])
def test_peak_memory(redis, programs, figure, count, most):
    program = start(programs, count)
    master = Iec104Master().start()
    master.drain()
    redis.pipeline([("PUBLISH", f"dev/{n % count}", f"{n},1700000000000") for n in range(1000)])
    master.values(1000)
    rss = program.resident_memory_mb
    figure(f"iec104-publisher, peak memory, {count:,} signals and 1,000 events", program.peak_memory_mb, "MB", at_most=most,
           yardstick=f"{rss:.1f} MB resident after")
    if count == 10000:
        figure("iec104-publisher, resident after start, 10,000 signals and 1,000 events", rss, "MB",
               at_most=12.5, yardstick="before 15.2 MB")


def test_instructions_per_interrogated_signal(redis, programs, figure):
    count = 1000
    redis.pipeline([("LPUSH", f"dev/{n}", f"{n},1700000000000") for n in range(count)])
    signals = [signal(n + 1, 13, f"dev/{n}") for n in range(count)]
    daemon = callgrind.start(programs, "iec104-publisher", config(station(signals)))
    master = Iec104Master().start()
    master.drain()
    with daemon.counting() as measured:
        asdus = master.interrogate()
    assert sorted(pair for asdu in asdus for pair in asdu.values) == [(n + 1, n) for n in range(count)]
    figure("iec104-publisher, interrogation of 1,000 signals", measured.instructions / count,
           "instructions per signal", at_most=15747, yardstick="before 15,747")
