from support.fieldreader import config, device, job, tag
from support.modbus_slave import ModbusSlave

import callgrind


def test_memory_with_a_thousand_tags(redis, programs, figure):
    def read(start, count):
        return (bytes([3]) + start.to_bytes(2, "big") + count.to_bytes(2, "big")).hex("|")

    ModbusSlave(size=1000).listen()
    jobs = [job(read(first, 100), *(tag(f"r{n}", read(n, 1), "UNSIGNED16") for n in range(first, first + 100)))
            for first in range(0, 1000, 100)]
    last_tag = redis.subscribe("t/r999")
    program = programs.start("fieldreader", config(device(2, jobs, id=1, ip="127.0.0.1", port=502)))
    for _ in range(20):
        last_tag.until(lambda record: "nt" not in record)
    figure("fieldreader, peak memory with 1,000 tags", program.peak_memory_mb, "MB", at_most=12)


def test_modbus_instructions_per_value(redis, programs, figure):
    def read(start, count):
        return (bytes([3]) + start.to_bytes(2, "big") + count.to_bytes(2, "big")).hex("|")

    # A port spreads its jobs evenly over the scan period, so with several it never rests for long. One job each two
    # seconds leaves the quiet moment in which the count can end.
    slave = ModbusSlave(size=100).listen()
    tags = [tag(f"r{n}", read(n, 1), "UNSIGNED16") for n in range(100)]
    daemon = callgrind.start(programs, "fieldreader", config(
        device(2, [job(read(0, 100), *tags)], id=1, ip="127.0.0.1", port=502, scan_rate_ms=2000)))
    redis.wait_record("t/r99", lambda record: "nt" not in record, timeout=callgrind.STARTUP)

    def hold(value):
        slave.holding[:] = [value] * 100

    per_record = callgrind.per_record_stored(redis, daemon, 5, hold, "t/r99", least=500)
    figure("fieldreader, Modbus TCP, a record stored per value read", per_record, "instructions per value",
           at_most=10_000, yardstick="before 17,757")
