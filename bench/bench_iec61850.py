import time

from support import wait_for
from support.iec61850 import client, install_model, measurement, reported, server, signal

SIGNALS, CHANGES = 1000, 10_000


def test_changes_from_publisher_to_collector(redis, programs, figure):
    items = [f"AnIn{number}" for number in range(SIGNALS)]
    install_model(map(measurement, items), [f"MX${item}" for item in items])
    signals = [signal(item, "MV", "MX", "mag.f", "FLOAT32") for item in items]
    publisher = programs.start("iec61850-publisher", {"devices": [server(signals, report_buffered_size=1_000_000)]})
    collector = programs.start("iec61850-collector", {"devices": [client(map(reported, signals))]})
    redis.wait_record(f"out/{items[-1]}", lambda record: "iv" in record)

    def stored():
        return int(redis("INFO", "commandstats").split("cmdstat_lpush:calls=")[1].split(",")[0])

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
