"""DNP3 through noisy lines, serial and TCP: every link frame has CRCs, so the bytes are damaged on both.

The outstation is written from the link, transport and application rules: it hunts for 05 64 and drops a frame whose
header or block CRC is wrong, answers a repeated request of the same sequence number without acting on it again, and
holds in analog 0 a counter beside its complement, which it also reports unsolicited.
"""

import contextlib
import socket
import struct
import threading
import time

import pytest

from support import dnp3, wait_for
from support.cable import Noise, NoisySerialCable, NoisyTcpCable
from support.redis import Record
from support.soak import Commands, Device, Soak, seeds, soak_collector
from support.wire import TcpListener, TcpStream

ANSWER_MS = 300
WINDOW = 2 * ANSWER_MS / 1000  # a value comes within a poll and its answer's time-out
PERIOD = 1 + ANSWER_MS / 1000  # the collector's integrity poll and its answer; a master's request and its answer
OUTSTATION, MASTER = 10, 1


def take_frame(heard):
    """The first link frame that is whole and has good CRCs, as (control, data), and the bytes after it; skipped
    bytes are dropped. No frame while one may still be arriving."""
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
            return (heard[3], b"".join(block[:-2] for block in blocks)), heard[length:]
        heard = heard[2:]
    return None, heard


def link_frames(stream):
    heard = b""
    while True:
        heard += stream.read_some(timeout=None)
        while True:
            found, heard = take_frame(heard)
            if not found:
                break
            yield found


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
    soak_collector(redis, program, outstation, noise, window=WINDOW,
                   value_topic="value/out", commands=commands, healthy=healthy,
                   period=PERIOD, timeout=ANSWER_MS / 1000, reading=lambda text: int(float(text)))


class Master:
    """Master 1, written from the same rules: it reads class 0 and operates analog output 0 directly, each request
    once, and takes the first whole answer of its sequence number within the time-out."""

    def __init__(self, stream):
        self.stream, self.sequence, self.heard = stream, 0, b""
        self._segment = 0

    def request(self, body):
        """The objects of the answer, or None."""
        self.sequence = (self.sequence + 1) % 16
        self._segment = (self._segment + 1) % 64
        fragment = bytes([0xC0 | self._segment, 0xC0 | self.sequence]) + bytes.fromhex(body)
        self.stream.write(dnp3.frame(0xC4, OUTSTATION, MASTER, fragment))
        end = time.monotonic() + ANSWER_MS / 1000
        while (left := end - time.monotonic()) > 0 and self.stream.readable(left):
            self.heard += self.stream.read_some()
            found, self.heard = take_frame(self.heard)
            while found:
                if (answer := self._take(*found)) is not None:
                    return answer
                found, self.heard = take_frame(self.heard)
        return None

    def _take(self, control, data):
        """The objects if this is the answer awaited; link status requests are answered on the way."""
        if control & 0x0F == 9:
            self.stream.write(dnp3.frame(0x8B, OUTSTATION, MASTER))
        elif data[:1] and data[0] & 0xC0 == 0xC0 and len(data) >= 5 and data[2] == 0x81 and data[1] & 15 == self.sequence:
            if data[1] & 0x20:
                self.stream.write(dnp3.frame(0xC4, OUTSTATION, MASTER, bytes([0xC0, 0xC0 | self.sequence, 0])))
            return data[5:]
        return None


def analog_zero(objects):
    """The value of analog 0 in a class 0 answer, as g30v1 with a one- or two-octet range. A value whose ONLINE flag is
    clear is none of the device's: the outstation has had none yet (RESTART), as a master reading it knows."""
    at = objects.find(b"\x1e\x01")
    if at < 0 or len(objects) < at + 3:
        return None
    size = {0: 1, 1: 2}.get(objects[at + 2])
    start = at + 3 + 2 * size if size else None
    if start is None or len(objects) < start + 5 or not objects[start] & 0x01:
        return None
    return struct.unpack_from("<i", objects, start + 1)[0]


@pytest.mark.parametrize("seed", seeds())
@pytest.mark.parametrize("kind", ["serial", "tcp"])
def test_dnp3_publisher_on_a_noisy_line(redis, programs, kind, seed):
    noise = Noise(seed, rate=1 / 400, gap=ANSWER_MS / 10000)
    noise.calm()
    points = [dnp3.point("value", "analog", 0), dnp3.point("set", "analog output command", 0, select_ms=0)]
    station = dnp3.outstation(points, timeout_ms=ANSWER_MS)
    if kind == "tcp":
        cable = NoisyTcpCable(dnp3.PORT, True, noise, flaps=0.1, resets=1 / 20000, stalls=1 / 20000, stall=0.2)
        link = dnp3.tcp_link(slaves=[station])
    else:
        cable = NoisySerialCable("/dev/ttyS0", noise)
        link = dnp3.serial_link(cable, baudrate=19200, slaves=[station])
    values, taken = Device(), redis.subscribe("set/out")
    program = programs.start("dnp3-publisher", {"transport_layers": [link]}, "-d4")
    master, read, confirmed, sent = [None], [], [], []

    def step():
        counter = values.next_value(1 << 15)
        redis.publish("value/in", f"{values.keep(counter << 16 | counter ^ 0xFFFF)},0")
        try:
            if not master[0]:
                master[0] = Master(cable.peer_end if kind == "serial" else
                                   TcpStream(socket.create_connection(("127.0.0.1", cable.port), 1)))
            objects = master[0].request("01 3C0106")
            values.exchanges += 1
            if objects is not None and (value := analog_zero(objects)) is not None:
                read.append(value)
            if values.exchanges % 10 == 0:
                sent.append(len(sent) + 1)
                body = "290128 0100 0000" + struct.pack("<i", sent[-1]).hex() + "00"
                if (answer := master[0].request("05 " + body)) is not None and answer == bytes.fromhex(body):
                    confirmed.append(sent[-1])
        except (EOFError, OSError):
            master[0] = None

    wait_for(lambda: (step(), read)[1], "a first reading")
    soak = Soak(program, redis, noise, lambda: values.exchanges)
    soak.noisy(step, every=0.002)
    soak.wait_healthy(lambda: (step(), read and read[-1] == values.newest)[1], ANSWER_MS / 1000, ANSWER_MS / 1000)
    carried_out = [int(Record.parse(text).value) for _, text in taken.drain()]
    soak.assert_publisher_held(read, values.held, carried_out, confirmed, sent)
    print(f"dnp3-publisher: {values.exchanges} exchanges, {len(sent)} commands; {soak.describe()}")
