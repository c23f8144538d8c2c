"""IEC 60870-5 through misbehaving lines: the outstations hold values far apart and take setpoints never sent before.

IEC 104 has no check of its own on the bytes, so only its connections misbehave: they are closed as soon as they are
accepted, reset in the middle of a frame and stalled.
"""

import contextlib
import struct

import pytest

from support.cable import Noise, NoisyTcpCable
from support.iec_collectors import devices, signal, station_104, status
from support.iec_master_asdu import Sizes
from support.iec_outstations import Outstation104
from support.soak import Commands, Device, seeds, soak_collector

SIZES_104 = Sizes(2, 2, 3)
RECONNECT_S = 1  # what the collector waits before it connects again


class Station104(Outstation104, Device):
    """Reports each new value at once, and has it ready for an interrogation."""

    def __init__(self):
        Outstation104.__init__(self)
        Device.__init__(self)

    def hold(self):
        value = self.keep(float(self.next_value(1 << 20)))
        element = struct.pack("<fB", value, 0)
        with self._lock:
            self.interrogated = [SIZES_104.build(13, [(100, element)], cause=20)]
            with contextlib.suppress(OSError, AttributeError):
                self.report(SIZES_104.build(13, [(100, element)], cause=3))

    @property
    def exchanges(self):
        return len(self.conversation)

    @exchanges.setter
    def exchanges(self, _):
        pass

    def carried_out(self):
        return [struct.unpack_from("<f", asdu, 9)[0] for asdu in self.commands if asdu[0] == 50]


@pytest.mark.parametrize("seed", seeds(3, 4))  # 3: a command lost unanswered; 4: one confirmed, never terminated
def test_iec104_collector_on_flapping_connections(redis, programs, seed):
    noise = Noise(seed, rate=0)
    noise.calm()
    cable = NoisyTcpCable(12404, False, noise, flaps=0.2, resets=1 / 4000, stalls=1 / 4000, stall=0.5)
    station = Station104().listen(12404)
    signals = [signal("value", 13, 100), signal("setpoint", 50, 200), status("link")]
    commands = Commands(redis, "setpoint/in", "setpoint/out")
    program = programs.start("iec104-collector", devices(station_104(*signals, port=cable.port, t1=2, t3=1)), "-d4")
    redis.wait_record("link/out", lambda record: record.value == 1)

    def healthy():
        newest = redis.newest("value/out")
        return newest and newest.value == station.newest and redis.newest("link/out").value == 1
    soak_collector(redis, program, station, noise, value_topic="value/out", commands=commands, healthy=healthy,
                   cycle=RECONNECT_S + 0.5)
