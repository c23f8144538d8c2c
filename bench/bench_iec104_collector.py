import struct
import time

from support import wait_for
from support.iec_collectors import devices, signal, station_104, status
from support.iec_outstations import Outstation104

import callgrind

OBJECTS, PER_ASDU, SIGNALS = 20000, 30, 1000
# It has no target of its own: it must keep what the cuts won.
BEFORE_PER_VALUE = "before 13,423; at first 24,570"
TARGET_PER_VALUE = 13_000


def test_a_flood_of_full_asdus(redis, programs, figure):
    def pushes():
        return int(redis("INFO", "commandstats").partition("cmdstat_lpush:calls=")[2].partition(",")[0])

    round_trips = redis.round_trips_per_second()
    station = Outstation104(started=True).listen()  # the collector sends no STARTDT
    signals = [signal(f"p{n}", 13, n + 1) for n in range(SIGNALS)] + [status("link")]
    config = station_104(*signals, send_dt=False, gi_interval_sec=0, time_sync_interval_sec=0)
    program = programs.start("iec104-collector", devices(config))
    wait_for(lambda: station.connections)

    objects = [(n % SIGNALS + 1).to_bytes(3, "little") + struct.pack("<fB", n, 0) for n in range(OBJECTS)]
    groups = [objects[first:first + PER_ASDU] for first in range(0, OBJECTS, PER_ASDU)]
    before, began = pushes(), time.monotonic()
    station.report(*(bytes([13, len(group), 3, 0, 1, 0]) + b"".join(group) for group in groups))
    redis.wait_record(f"p{SIGNALS - 1}/out", lambda record: record.value == OBJECTS - 1, timeout=300)
    rate = OBJECTS / (time.monotonic() - began)

    wait_for(lambda: pushes() - before == OBJECTS + len(groups), "a record of each object and a status of each frame")
    figure("iec104-collector, objects stored", rate / round_trips, "R", at_least=0.4,
           yardstick=f"{rate:,.0f}/s; R = {round_trips:,.0f}/s")
    figure("iec104-collector, peak memory in the flood", program.peak_memory_mb, "MB", at_most=12)


def test_instructions_per_value_stored(redis, programs, figure):
    objects, signals = 3000, 100
    station = Outstation104(started=True).listen()  # the collector sends no STARTDT
    config = station_104(*[signal(f"p{n}", 13, n + 1) for n in range(signals)], status("link"), send_dt=False,
                         gi_interval_sec=0, time_sync_interval_sec=0)
    daemon = callgrind.start(programs, "iec104-collector", devices(config))
    wait_for(lambda: station.connections, timeout=120)
    values = [(n % signals + 1).to_bytes(3, "little") + struct.pack("<fB", n, 0) for n in range(objects)]
    groups = [values[first:first + PER_ASDU] for first in range(0, objects, PER_ASDU)]
    with daemon.counting() as count:
        station.report(*(bytes([13, len(group), 3, 0, 1, 0]) + b"".join(group) for group in groups))
        redis.wait_record(f"p{signals - 1}/out", lambda record: record.value == objects - 1, timeout=300)
    figure("iec104-collector, a record stored per value read", count.instructions / objects, "instructions per value",
           at_most=TARGET_PER_VALUE, yardstick=BEFORE_PER_VALUE)
