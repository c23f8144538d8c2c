"""Modbus through noisy lines: pymodbus holds a counter beside its complement and takes writes of values never sent before.

The CRC of RTU and the LRC of ASCII let through a corrupted frame now and then (one in 65536 and one in 256 for
random damage); the complement is a second check of 16 bits, so at these rates no wrong value is expected to pass both.
"""

import pytest

from support.cable import Noise, NoisySerialCable, NoisyTcpCable
from support.modbus_slave import ModbusSlave
from support.soak import Commands, Device, seeds, soak_collector

PORT, POLL_MS, ANSWER_MS, RECONNECT_MS = 15020, 1, 60, 50
CYCLE = (POLL_MS + ANSWER_MS + RECONNECT_MS + 20) / 1000  # a poll, the wait for its answer, a new connection


class CountingSlave(ModbusSlave, Device):
    """Holds a counter in register 0 and its complement in register 1; counts the requests it answers."""

    def __init__(self):
        ModbusSlave.__init__(self)
        Device.__init__(self)
        self.hold()

    def hold(self):
        counter = self.next_value()
        self.keep(counter << 16 | counter ^ 0xFFFF)
        self.holding[0:2] = [counter, counter ^ 0xFFFF]  # one step, so that no poll reads half of it

    def _execute(self, request):
        self.exchanges += 1
        return super()._execute(request)

    def carried_out(self):
        return [values[0] for function, address, values in self.writes if address == 10]


def collector_config(cable, kind):
    line = ({"host": "127.0.0.1", "port": cable.port, "reconnect_delay": RECONNECT_MS} if kind == "tcp" else
            {"device": cable.path, "baudrate": 9600, "databits": 8, "stopbits": 1, "parity": "none", "flowcontrol": "none"})
    counter = {"enable": True, "alias": "counter", "todo": "03|00|00|00|02", "number_format": "UNSIGNED32",
               "input_topic": "cmd/counter", "output_topic": "t/counter"}
    setpoint = {"enable": True, "alias": "setpoint", "todo": "03|00|0a|00|01", "number_format": "UNSIGNED16",
                "input_topic": "cmd/setpoint", "output_topic": "t/setpoint"}
    status = {"enable": True, "alias": "status", "todo": "communication_status", "input_topic": "",
              "output_topic": "status/1"}
    jobs = [{"job_id": "counter", "todo": counter["todo"], "scan_rate": POLL_MS, "tags": [counter]},
            {"job_id": "setpoint", "todo": setpoint["todo"], "scan_rate": 3_600_000, "tags": [setpoint]},
            {"todo": "device_status", "tags": [status]}]
    station = {"enable": True, "station_id": 1, "alias": "plc", "timeout": ANSWER_MS, "retry_count": 3, "jobs": jobs}
    return {"links": [{"enable": True, "type": kind, "serial_delay": 1, "comm_restart_delay": 5, **line,
                       "masters": [station]}]}


def lay(kind, seed):
    """The slave, and the noisy line to it."""
    if kind == "tcp":
        # Modbus TCP has no check of its own on the bytes: only the connections misbehave.
        noise = Noise(seed, rate=0)
        cable = NoisyTcpCable(PORT, False, noise, flaps=0.2, resets=1 / 3000, stalls=1 / 3000, stall=2 * ANSWER_MS / 1000)
        return CountingSlave().listen(PORT), cable, noise
    noise = Noise(seed, rate=1 / 300, gap=ANSWER_MS / 4000)
    cable = NoisySerialCable("/dev/ttyS0", noise)
    return CountingSlave().serve(cable.peer_end, kind), cable, noise


@pytest.mark.parametrize("seed", seeds())
@pytest.mark.parametrize("kind", ["rtu", "ascii", "tcp"])
def test_modbus_collector_on_a_noisy_line(redis, programs, kind, seed):
    slave, cable, noise = lay(kind, seed)
    noise.calm()
    commands = Commands(redis, "cmd/setpoint", "t/setpoint")
    program = programs.start("modbus-collector", collector_config(cable, kind), "-d4")
    redis.wait_record("status/1", lambda record: record.value == 1)

    def healthy():
        newest = redis.newest("t/counter")
        return newest.value == slave.newest and "nt" not in newest and redis.newest("status/1").value == 1
    soak_collector(redis, program, slave, noise, value_topic="t/counter", commands=commands, healthy=healthy,
                   cycle=CYCLE, reading=lambda text: int(float(text)))
