import socket
import struct
from statistics import median

import pytest

from support import wait_for
from support.modbus_slave import ModbusSlave

import callgrind

# The collector has no target of its own: it must keep what the cuts won.
COLLECTOR_BEFORE = "before 10,592; at first 17,854"
COLLECTOR_TARGET = 10_000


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
    ModbusSlave(size=1000).listen(1500)
    jobs = collector_jobs(1000)
    program = programs.start("modbus-collector", {"links": [
        {"enable": True, "type": "tcp", "host": "127.0.0.1", "port": 1500,
         "masters": [{"enable": True, "station_id": 1, "alias": "plc", "jobs": jobs}]}]})
    redis.wait_record("t/999", lambda record: "nt" not in record)
    figure("modbus-collector, peak memory with 1,000 signals", program.peak_memory_mb, "MB", at_most=12)


def read_registers(port, count, transactions):
    """Reads `count` holding registers from address 0 over and over, and returns the last answer."""
    with socket.create_connection(("127.0.0.1", port)) as stream:
        for transaction in range(transactions):
            stream.sendall(struct.pack(">HHHBBHH", transaction, 0, 6, 1, 3, 0, count))
            answer = b""
            while len(answer) < 9 + 2 * count and (piece := stream.recv(4096)):
                answer += piece
    return answer


def test_publisher_instructions_per_read(redis, programs, figure):
    reads = 200
    redis.pipeline([("LPUSH", f"t/{n}", f"{n},0") for n in range(100)])
    signals = [{"enable": True, "slave_id": 1, "function": 3, "register_address": n, "number_type": "UNSIGNED16",
                "input_topic": f"t/{n}", "output_topic": f"t/{n}/cmd"} for n in range(100)]
    daemon = callgrind.start(programs, "modbus-publisher", {
        "enable": True, "device_alias": "100", "mode": "tcp", "port": 1501, "bind_address": "127.0.0.1",
        "host": "127.0.0.1", "signals": signals})
    wait_for(lambda: read_registers(1501, 100, 1)[7] == 3, "the registers", callgrind.STARTUP)
    with daemon.counting() as count:
        answer = read_registers(1501, 100, reads)
    assert answer[9:] == b"".join(n.to_bytes(2, "big") for n in range(100))
    figure("modbus-publisher, one read of 100 holding registers", count.instructions / reads,
           "instructions per read", at_most=5000, yardstick="open stack 1,399; before 21,270")


def collector_jobs(registers, scan_rate=100):
    def todo(address, count):
        return f"03|{address >> 8:x}|{address & 255:x}|00|{count:x}"

    return [{"job_id": str(first), "todo": todo(first, 100), "scan_rate": scan_rate, "tags": [
        {"enable": True, "alias": f"tag{n}", "todo": todo(n, 1), "number_format": "UNSIGNED16",
         "input_topic": f"t/{n}/cmd", "output_topic": f"t/{n}"} for n in range(first, first + 100)]}
        for first in range(0, registers, 100)]


def test_collector_instructions_per_value(redis, programs, figure):
    slave = ModbusSlave(size=1000).listen(1500)
    # Polls are seconds apart, so that the count can end in a quiet moment between two rounds.
    daemon = callgrind.start(programs, "modbus-collector", {"links": [
        {"enable": True, "type": "tcp", "host": "127.0.0.1", "port": 1500,
         "masters": [{"enable": True, "station_id": 1, "alias": "plc", "jobs": collector_jobs(1000, 3000)}]}]})
    redis.wait_record("t/999", lambda record: "nt" not in record, timeout=callgrind.STARTUP)

    def hold(value):
        slave.holding[:] = [value] * 1000

    per_record = callgrind.per_record_stored(redis, daemon, 3, hold, "t/999", least=3000)
    figure("modbus-collector, a record stored per value read", per_record, "instructions per value",
           at_most=COLLECTOR_TARGET, yardstick=COLLECTOR_BEFORE)


@pytest.mark.parametrize("count", [100, 1000, 10_000])
def test_publisher_memory_per_signal(redis, programs, figure, count):
    program = start_publisher(redis, programs, count, 1501)
    wait_for(lambda: read_registers(1501, 100, 1)[7] == 3, "the registers")
    figure(f"modbus-publisher, peak resident with {count:,} signals", program.peak_memory_mb, "MB", at_most=14,
           yardstick="open stack 1.5 MB at 10,000; before 31.5 MB")
    if count == 10_000:
        figure("modbus-publisher, resident after start with 10,000 signals", program.resident_memory_mb, "MB",
               at_most=12.5, yardstick="before 10.8 MB")
