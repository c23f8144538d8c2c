"""fieldreader's meters and inverters on noisy serial lines. Each holds a counter beside its complement in one number.

The simulated devices answer only requests that arrive whole, and skip everything else, as a device on a bus does.
They take no commands: these protocols read meters and inverters.
"""

import struct

import pytest

from support import fieldreader
from support.cable import Noise, NoisySerialCable
from support.inverters import Simulator, delta_frame
from support.soak import Commands, Device, seeds, showing, soak_collector

POLL_MS, ANSWER_MS = 5, 150
CYCLE = (POLL_MS + ANSWER_MS + 50) / 1000


class CountingDevice(Device):
    """A counter in the high 16 bits of a number and its complement in the low ones. The counter stays below 2**15,
    so that the number is the same signed or unsigned."""

    def hold(self):
        counter = self.next_value(1 << 15)
        self.keep(counter << 16 | counter ^ 0xFFFF)

    def carried_out(self):
        return []

    def answer(self, frame):
        """A reply that builds the frame around the newest number when it is sent."""
        def reply():
            self.exchanges += 1
            return frame(self.newest)
        return reply


def mbus_telegram(number):
    body = bytes.fromhex("08 05 72 78563412 2440 01 07 55 00 0000") + b"\x04\x13" + struct.pack("<I", number) + b"\x1F"
    return bytes([0x68, len(body), len(body), 0x68]) + body + bytes([sum(body) & 0xFF, 0x16])


# What each protocol's own check cannot tell apart: M-Bus has only an 8-bit sum over its frame. A single damaged byte
# always shows in it (or in the length and the stop byte), so the rate is kept low enough that two hits in one
# telegram (about one exchange in a thousand), of which at most one in 256 passes the sum, are not expected in a
# short soak; the complement would show one. A meter reads until its time-out, so M-Bus has fewer exchanges.
CASES = {
    "mbus": dict(protocol=9, rate=1 / 600, options=dict(address=5, baudrate=38400), timeout=30, cycle=0.5,
                 jobs=[fieldreader.job("all", fieldreader.tag("counter", "0", "UNSIGNED32"))],
                 answers=lambda device: {"10 40 FF 3F 16": "E5", "10 7B 05 80 16": device.answer(mbus_telegram),
                                         "10 5B 05 60 16": device.answer(mbus_telegram)}),
    "delta": dict(protocol=29, rate=1 / 300, options=dict(id=1, baudrate=19200), timeout=40, cycle=CYCLE,
                  jobs=[fieldreader.job("60||1", fieldreader.tag("counter", "0|4", "UNSIGNED32"))],
                  answers=lambda device: {"02 05 01 02 60 01 85 FC 03": device.answer(
                      lambda number: delta_frame(b"\x06\x01\x08\x60\x01" + struct.pack(">I", number) + b"\0\0"))}),
}


@pytest.mark.parametrize("seed", seeds())
@pytest.mark.parametrize("name", CASES)
def test_fieldreader_on_a_noisy_serial_line(redis, programs, name, seed):
    case = CASES[name]
    noise = Noise(seed, rate=case["rate"], gap=ANSWER_MS / 10000)
    noise.calm()
    cable = NoisySerialCable("/dev/ttyS0", noise)
    device = CountingDevice()
    device.hold()
    Simulator(case["answers"](device)).serve(cable.peer_end)
    model = fieldreader.config(fieldreader.device(case["protocol"], [*case["jobs"], fieldreader.status_job()],
                                                  device=cable.path, scan_rate_ms=POLL_MS, timeout_ms=case["timeout"],
                                                  **case["options"]))
    program = programs.start("fieldreader", model, "-d", 4)
    redis.wait_record("t/counter", lambda record: "nt" not in record)
    soak_collector(redis, program, device, noise, value_topic="t/counter", commands=Commands(redis, "none", "none"),
                   healthy=showing(redis, "t/counter", device, "t/status"), cycle=case["cycle"], reading=lambda text: int(float(text)), every_command=10**9)
