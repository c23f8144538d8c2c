from statistics import median

from support.modbus_slave import ModbusSlave


def start_publisher(redis, programs, count, port):
    redis.pipeline([("LPUSH", f"t/{n}", f"{n},0") for n in range(count)])
    signals = [{"enable": True, "slave_id": 1, "function": 3, "register_address": n, "number_type": "UNSIGNED16",
                "input_topic": f"t/{n}", "output_topic": f"t/{n}/cmd"} for n in range(count)]
    return programs.start("modbus-publisher", {"enable": True, "device_alias": str(count), "mode": "tcp", "port": port,
                                               "bind_address": "127.0.0.1", "host": "127.0.0.1", "signals": signals})


def read_rate(programs, port):
    return float(programs.run("libmodbus-peer", "read", port).stdout)


def test_publisher_reads(redis, programs, figure):
    programs.spawn("libmodbus-peer", "serve", 1500).wait_output("listening")
    start_publisher(redis, programs, 100, 1501)
    start_publisher(redis, programs, 10_000, 1502)
    # The rates swing with the machine's load, so they are measured in turns.
    runs = [[read_rate(programs, port) for port in (1500, 1501, 1502)] for _ in range(9)]
    yardstick, few, many = map(median, zip(*runs))
    figure("modbus-publisher, reads of 100 registers", few / yardstick, "L", at_least=0.8,
           yardstick=f"L = {yardstick:,.0f} reads/s from a libmodbus server")
    figure("modbus-publisher, time of a read with 10,000 signals", few / many, "T", at_most=1.5,
           yardstick=f"T = {1e6 / few:.1f} us with 100 signals")


def test_publisher_memory(redis, programs, figure):
    program = start_publisher(redis, programs, 1000, 1501)
    read_rate(programs, 1501)
    figure("modbus-publisher, peak memory with 1,000 signals", program.peak_memory_mb, "MB", at_most=12)


def test_collector_memory(redis, programs, figure):
    def todo(address, count):
        return f"03|{address >> 8:x}|{address & 255:x}|00|{count:x}"

    ModbusSlave(size=1000).listen(1500)
    jobs = [{"job_id": str(first), "todo": todo(first, 100), "scan_rate": 100, "tags": [
        {"enable": True, "alias": f"tag{n}", "todo": todo(n, 1), "number_format": "UNSIGNED16",
         "input_topic": f"t/{n}/cmd", "output_topic": f"t/{n}"} for n in range(first, first + 100)]}
        for first in range(0, 1000, 100)]
    program = programs.start("modbus-collector", {"links": [
        {"enable": True, "type": "tcp", "host": "127.0.0.1", "port": 1500,
         "masters": [{"enable": True, "station_id": 1, "alias": "plc", "jobs": jobs}]}]})
    redis.wait_record("t/999", lambda record: "nt" not in record)
    figure("modbus-collector, peak memory with 1,000 signals", program.peak_memory_mb, "MB", at_most=12)
