import time

from support import mms, wait_for
from support.iec61850 import PORT, client, install_model, measurement, reported, server, signal
from support.mms import name, tlv

import callgrind

# The collector has no target of its own: it must keep what the cuts won.
COLLECTOR_BEFORE = "before 80,138; at first 88,009"
COLLECTOR_TARGET = 25_000

SIGNALS, CHANGES = 1000, 10_000


def test_changes_from_publisher_to_collector(redis, programs, figure):
    items = [f"AnIn{number}" for number in range(SIGNALS)]
    install_model(map(measurement, items), [f"MX${item}" for item in items])
    signals = [signal(item, "MV", "MX", "mag.f", "FLOAT32") for item in items]
    publisher = programs.start("iec61850-publisher", {"devices": [server(signals, report_buffered_size=1_000_000)]})
    collector = programs.start("iec61850-collector", {"devices": [client(map(reported, signals))]})
    redis.wait_record(f"out/{items[-1]}", lambda record: "iv" in record)

    def stored():
        return redis.calls("lpush")

    yardstick, before = redis.round_trips_per_second(), stored()
    started = time.monotonic()
    redis.pipeline([("PUBLISH", f"in/{items[change % SIGNALS]}", f"{change + 1},1") for change in range(CHANGES)])
    wait_for(lambda: redis.newest(f"out/{items[-1]}").value == CHANGES, "the last change")
    rate = CHANGES / (time.monotonic() - started)

    figure("IEC 61850 changes lost", CHANGES - (stored() - before), "", at_most=0)
    figure("IEC 61850 publisher to collector to Redis", rate / yardstick, "R", at_least=0.25,
           yardstick=f"R = {yardstick:,.0f} round trips/s")
    for program in (publisher, collector):
        figure(f"{program.name}, 1,000 signals", program.peak_memory_mb, "MB", at_most=12)


def test_data_set_read_instructions(redis, programs, figure):
    reads = 5
    items = [f"AnIn{number}" for number in range(SIGNALS)]
    install_model(map(measurement, items), [f"MX${item}" for item in items])
    signals = [signal(item, "MV", "MX", "mag.f", "FLOAT32") for item in items]
    daemon = callgrind.start(programs, "iec61850-publisher", {"devices": [server(signals)]})
    client = mms.Client(PORT)
    request = tlv(0xA4, tlv(0xA1, tlv(0xA1, name("IED1LD0/LLN0$Data"))))
    first = client.request(request)
    with daemon.counting() as count:
        answers = [client.request(request) for _ in range(reads)]
    assert answers == [first] * reads and len(mms.decode(mms.dig(first, 0xA1))) == SIGNALS
    figure("iec61850-publisher, data-set read of 1,000 members", count.instructions / reads / 1e6,
           "M instructions", at_most=5, yardstick="open stack 46.4 M; before 19.6 M")


def test_collector_instructions_per_value(redis, programs, figure):
    changes = 2000
    items = [f"AnIn{number}" for number in range(SIGNALS)]
    install_model(map(measurement, items), [f"MX${item}" for item in items])
    signals = [signal(item, "MV", "MX", "mag.f", "FLOAT32") for item in items]
    programs.start("iec61850-publisher", {"devices": [server(signals, report_buffered_size=1_000_000)]})
    daemon = callgrind.start(programs, "iec61850-collector", {"devices": [client(map(reported, signals))]})
    redis.wait_record(f"out/{items[-1]}", lambda record: "iv" in record, timeout=callgrind.STARTUP)
    with daemon.counting() as count:
        before = redis.calls("lpush")
        redis.pipeline([("PUBLISH", f"in/{items[change % SIGNALS]}", f"{change + 1},1") for change in range(changes)])
        wait_for(lambda: redis.newest(f"out/{items[-1]}").value == changes, "the last change", callgrind.STARTUP)
    figure("iec61850-collector, a record stored per value reported", count.instructions / (redis.calls("lpush") - before),
           "instructions per value", at_most=COLLECTOR_TARGET, yardstick=COLLECTOR_BEFORE)
