from support.fieldreader import config, device, job, tag
from support.modbus_slave import ModbusSlave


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
