"""DNP3 through noisy lines, serial and TCP: every link frame has CRCs, so the bytes are damaged on both.

The outstation is written from the link, transport and application rules: it hunts for 05 64 and drops a frame whose
header or block CRC is wrong, answers a repeated request of the same sequence number without acting on it again, and
holds in analog 0 a counter beside its complement, which it also reports unsolicited.
"""

import contextlib
import struct
import threading

import pytest

from support import dnp3
from support.cable import Noise, NoisySerialCable, NoisyTcpCable
from support.wire import TcpListener
from support.soak import Commands, Device, seeds, soak_collector

ANSWER_MS = 300
OUTSTATION, MASTER = 10, 1


def link_frames(stream):
    """The link frames that arrive whole and with good CRCs, as (control, data); all else is skipped."""
    heard = b""
    while True:
        heard += stream.read_some(timeout=None)
        while (start := heard.find(b"\x05\x64")) >= 0 and len(heard) - start >= 10:
            heard = heard[start:]
            if heard[8:10] != dnp3.crc(heard[:8]) or heard[2] < 5:
                heard = heard[1:]
                continue
            size = heard[2] - 5
            length = 10 + size + 2 * -(-size // 16)
            if len(heard) < length:
                break
            blocks = [heard[at:at + 18] for at in range(10, length, 18)]
            if all(block[-2:] == dnp3.crc(block[:-2]) for block in blocks):
                control, heard = heard[3], heard[length:]
                yield control, b"".join(block[:-2] for block in blocks)
            else:
                heard = heard[2:]


class Outstation(Device):
    def __init__(self, stream):
        super().__init__()
        self.stream, self.lock, self.carried_out_values = stream, threading.Lock(), []
        self._unsolicited, self._last = 0, None
        self.hold()
        threading.Thread(target=self._serve, daemon=True).start()

    def hold(self):
        counter = self.next_value(1 << 15)
        self.keep(counter << 16 | counter ^ 0xFFFF)
        with contextlib.suppress(OSError):
            self._unsolicited = (self._unsolicited + 1) % 16
            self.send(f"{0xF0 | self._unsolicited:02x} 82 0000 200128 0100 0000 01 {self._analog()}")

    def _analog(self):
        return struct.pack("<i", self.newest).hex()

    def carried_out(self):
        return list(self.carried_out_values)

    def send(self, fragment):
        fragment = bytes.fromhex(fragment)
        with self.lock:
            self.stream.write(dnp3.frame(0x44, MASTER, OUTSTATION, bytes([0xC0]) + fragment))

    def _serve(self):
        with contextlib.suppress(EOFError, OSError):
            for control, data in link_frames(self.stream):
                self.exchanges += 1
                function = control & 0x0F
                if function == 9:
                    with self.lock:
                        self.stream.write(dnp3.frame(0x0B, MASTER, OUTSTATION))
                elif function in (3, 4) and data and data[0] & 0xC0 == 0xC0 and len(data) >= 3:
                    if function == 3:
                        with self.lock:
                            self.stream.write(dnp3.frame(0x00, MASTER, OUTSTATION))
                    self._answer(data[1:])

    def _answer(self, request):
        control, function, objects = request[0], request[1], request[2:]
        sequence = control & 0x0F
        if function == 0:
            return
        if self._last and self._last[0] == request:  # a repeat: the same answer, and nothing done again
            return self.send(self._last[1])
        body = ""
        if function == 1:
            body = f"1E0100 0000 01 {self._analog()}"
        elif function == 23:
            body = "340207 01 0000"
        elif function in (3, 4, 5, 6):
            if function != 3 and objects[:3] == bytes.fromhex("290128") and len(objects) == 12:
                self.carried_out_values.append(struct.unpack_from("<i", objects, 7)[0])
            body = objects[:-1].hex() + "00"
        answer = f"{0xC0 | sequence:02x} 81 0000 {body}"
        self._last = (request, answer)
        if function != 6:
            self.send(answer)


class TcpOutstation(Outstation):
    """One connection at a time, as a DNP3 outstation on TCP takes them."""

    def __init__(self, listener):
        self.listener = listener
        super().__init__(None)

    def hold(self):
        if self.stream:
            return super().hold()
        counter = self.next_value(1 << 15)
        self.keep(counter << 16 | counter ^ 0xFFFF)

    def _serve(self):
        with contextlib.suppress(OSError):
            while True:
                self.stream = self.listener.accept(timeout=None)
                self._last = None
                super()._serve()


def collector_config(cable, kind):
    points = [dnp3.point("value", "analog", 0), dnp3.point("setpoint", "analog output command", 0, select_ms=0),
              dnp3.status_point("communication_status")]
    station = dnp3.master(points, unsol_classes="1", unsol_disable=0, poll_timeout_ms=ANSWER_MS, integrity_interval=1)
    if kind == "tcp":
        return {"links": [dnp3.tcp_link(port=cable.port, masters=[station])]}
    return {"links": [dnp3.serial_link(cable, baudrate=19200, masters=[station])]}


@pytest.mark.parametrize("seed", seeds())
@pytest.mark.parametrize("kind", ["serial", "tcp"])
def test_dnp3_collector_on_a_noisy_line(redis, programs, kind, seed):
    noise = Noise(seed, rate=1 / 400, gap=ANSWER_MS / 10000)
    noise.calm()
    if kind == "tcp":
        cable = NoisyTcpCable(dnp3.PORT, False, noise, flaps=0.1, resets=1 / 20000, stalls=1 / 20000, stall=0.2)
        outstation = TcpOutstation(TcpListener(dnp3.PORT))
    else:
        cable = NoisySerialCable("/dev/ttyS0", noise)
        outstation = Outstation(cable.peer_end)
    statuses, status = redis.subscribe("communication_status"), [0]
    commands = Commands(redis, "setpoint/in", "setpoint/out")
    program = programs.start("dnp3-collector", collector_config(cable, kind), "-d4")
    redis.wait_record("value/out", lambda record: "nt" not in record)

    def healthy():
        for _, text in statuses.drain():
            status[0] = float(text.split(",")[0])
        newest = redis.newest("value/out")
        return newest.value == outstation.newest and "nt" not in newest and status[0] == 1
    soak_collector(redis, program, outstation, noise, value_topic="value/out", commands=commands, healthy=healthy,
                   cycle=1 + ANSWER_MS / 1000, reading=lambda text: int(float(text)))
