"""Modbus through noisy lines: pymodbus holds a counter beside its complement and takes writes of values never sent before.

The programs know nothing of the complement: it is the soak that tells a damaged value from a held one, so every
damaged frame that the protocol's own check lets through fails the soak. Of the faults of the line, flips, drops and
doubles change bytes (three hits in five), splits and gaps do not.
- RTU: the CRC-16 sees every flipped bit and passes other damage one frame in 65536.
- ASCII: a character dropped or sent twice leaves an odd number of digits, and a flipped bit makes another digit or
  none, so the LRC has to tell only frames with two faults, such as a digit dropped and another sent twice. It misses
  about one in 2000 of those.
At 1/300 a byte either comes to some 5e-7 wrong values an exchange: one in a thousand soaks of CI's two thousand
exchanges, but one in fifteen of a ten-minute soak. weak() lowers the rate of a long soak to keep them as rare as in CI.
"""

import contextlib
import socket
import struct
import time

import pytest

from support.cable import Noise, NoisySerialCable, NoisyTcpCable
from support.modbus_slave import ModbusSlave
from support import fieldreader, wait_for
from support.soak import PASSING, Commands, Device, Pulses, Soak, seeds, showing, soak_collector, weak
from support.wire import TcpStream

PORT, POLL_MS, ANSWER_MS, RECONNECT_MS = 15020, 1, 60, 50
CYCLE = (POLL_MS + ANSWER_MS + RECONNECT_MS + 20) / 1000  # a poll, the wait for its answer, a new connection
# A value comes within one poll of the device's holding it: an answer later than the time-out is no answer.
WINDOW = (POLL_MS + ANSWER_MS) / 1000 + PASSING
# Healthy within three polls once an exchange under way, its repeat and a new connection have timed out.
PERIOD, TIMEOUT = (POLL_MS + ANSWER_MS) / 1000, (2 * ANSWER_MS + RECONNECT_MS) / 1000
OUTAGE = 5 * ANSWER_MS / 1000  # the noise ends with the line cut for longer than an exchange and its three repeats
SERIAL_RATE = weak(1 / 300)
PULSE_MS = 20  # the pulses to coil 2
FOREIGN = 1 / 50  # the share of answers after which a byte of no frame comes on the idle line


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
        return [values[0] for function, address, values in self.writes if address == 10 and function == 6]

    def coils_on(self):
        return [address for address, value in enumerate(self.coils) if value]

    def switched_on(self):
        return sum(function == 5 and values[0] for function, _, values in self.writes)


def collector_config(cable, kind, coil_scan_ms=100):
    line = ({"host": "127.0.0.1", "port": cable.port, "reconnect_delay": RECONNECT_MS} if kind == "tcp" else
            {"device": cable.path, "baudrate": 9600, "databits": 8, "stopbits": 1, "parity": "none", "flowcontrol": "none"})
    counter = {"enable": True, "alias": "counter", "todo": "03|00|00|00|02", "number_format": "UNSIGNED32",
               "input_topic": "cmd/counter", "output_topic": "t/counter"}
    setpoint = {"enable": True, "alias": "setpoint", "todo": "03|00|0a|00|01", "number_format": "UNSIGNED16",
                "input_topic": "cmd/setpoint", "output_topic": "t/setpoint"}
    status = {"enable": True, "alias": "status", "todo": "communication_status", "input_topic": "",
              "output_topic": "status/1"}
    coil = {"enable": True, "alias": "coil", "todo": "05|00|02|00|01", "number_format": "UNSIGNED16",
            "input_topic": "cmd/coil", "output_topic": "t/coil", "pulse_short_time_ms": PULSE_MS}
    jobs = [{"job_id": "counter", "todo": counter["todo"], "scan_rate": POLL_MS, "tags": [counter]},
            {"job_id": "setpoint", "todo": setpoint["todo"], "scan_rate": 3_600_000, "tags": [setpoint]},
            # An off write that the slave leaves unanswered goes again after two periods of its job.
            {"job_id": "coil", "todo": coil["todo"], "scan_rate": coil_scan_ms, "tags": [coil]},
            {"todo": "device_status", "tags": [status]}]
    station = {"enable": True, "station_id": 1, "alias": "plc", "timeout": ANSWER_MS, "retry_count": 3, "jobs": jobs}
    return {"links": [{"enable": True, "type": kind, "serial_delay": 1, "comm_restart_delay": 5, **line,
                       "masters": [station]}]}


def lay(kind, seed):
    """The slave, and the noisy line to it."""
    if kind == "tcp":
        # Modbus TCP has no check of its own on the bytes: only the connections misbehave.
        noise = Noise(seed, rate=0)
        cable = NoisyTcpCable(PORT, False, noise, flaps=0.2, resets=1 / 3000, stalls=1 / 3000, stall=3 * ANSWER_MS / 1000)
        return CountingSlave().listen(PORT), cable, noise
    noise = Noise(seed, rate=SERIAL_RATE, gap=ANSWER_MS / 4000)
    cable = NoisySerialCable("/dev/ttyS0", noise, foreign=FOREIGN)
    return CountingSlave().serve(cable.peer_end, kind), cable, noise


# Seed 1011 once carried an ASCII answer with one digit sent twice through the collector's framing.
@pytest.mark.parametrize("kind, seed", [(kind, seed) for kind in ("rtu", "ascii", "tcp")
                                        for seed in seeds(*{"ascii": [1011]}.get(kind, []))])
def test_modbus_collector_on_a_noisy_line(redis, programs, kind, seed):
    slave, cable, noise = lay(kind, seed)
    noise.calm()
    commands = Commands(redis, "cmd/setpoint", "t/setpoint")
    program = programs.start("modbus-collector", collector_config(cable, kind), "-d4")
    redis.wait_record("status/1", lambda record: record.value == 1)
    healthy = showing(redis, "t/counter", slave, "status/1")
    soak_collector(redis, program, slave, noise, window=WINDOW,
                   value_topic="t/counter", commands=commands, healthy=healthy,
                   period=PERIOD, timeout=TIMEOUT, reading=lambda text: int(float(text)), outage=(cable, OUTAGE),
                   pulses=Pulses(redis, "cmd/coil", "1,0,qu=1", slave.coils_on, slave.switched_on))


@pytest.mark.parametrize("seed", seeds())
@pytest.mark.parametrize("kind", ["rtu", "ascii", "tcp"])
def test_fieldreader_on_a_noisy_modbus_line(redis, programs, kind, seed):
    slave, cable, noise = lay(kind, seed)
    noise.calm()
    place = ({"ip": "127.0.0.1", "port": cable.port} if kind == "tcp" else
             {"device": cable.path, "baudrate": 9600, "ascii": int(kind == "ascii")})
    tags = [fieldreader.tag("counter", "03|00|00|00|02", "UNSIGNED32"),
            fieldreader.tag("setpoint", "03|00|0A|00|01", "UNSIGNED16")]
    outputs = fieldreader.job("device_status", fieldreader.tag("coil", "01|00|02|00|01", "DIGITAL",
                                                               pulse_short_time_ms=PULSE_MS), name="outputs")
    jobs = [fieldreader.job("03|00|00|00|0B", *tags), outputs, fieldreader.status_job()]
    model = fieldreader.config(fieldreader.device(2 if kind == "tcp" else 1, jobs, id=1, scan_rate_ms=POLL_MS,
                                                  timeout_ms=ANSWER_MS, **place))
    commands = Commands(redis, "t/setpoint/in", "t/setpoint", text="{},0,cot=6")
    program = programs.start("fieldreader", model, "-d", 4)
    redis.wait_record("t/status", lambda record: record.value == 1)
    healthy = showing(redis, "t/counter", slave, "t/status")
    soak_collector(redis, program, slave, noise, window=WINDOW,
                   value_topic="t/counter", commands=commands, healthy=healthy,
                   period=PERIOD, timeout=TIMEOUT, reading=lambda text: int(float(text)), outage=(cable, OUTAGE),
                   pulses=Pulses(redis, "t/coil/in", "1,1,qu=1", slave.coils_on, slave.switched_on))


def crc16(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = crc >> 1 ^ (0xA001 if crc & 1 else 0)
    return crc.to_bytes(2, "little")


class Master:
    """A Modbus master written from the framing rules: it sends a request, takes the first whole answer with a good
    check within the time-out, and skips anything else. A write is never repeated."""

    def __init__(self, kind, stream, timeout=ANSWER_MS / 1000):
        self.kind, self.stream, self.timeout, self.transaction = kind, stream, timeout, 0

    def exchange(self, pdu, behind=b""):
        """The answer's PDU, or None. The request may follow right behind other bytes, in the same write."""
        self.transaction = (self.transaction + 1) % 65536
        with contextlib.suppress(TimeoutError):
            while self.stream.readable(0):  # what is left of an earlier answer
                self.stream.read_some()
        self.stream.write(behind + self._frame(pdu))
        heard, end = b"", time.monotonic() + self.timeout
        while (left := end - time.monotonic()) > 0 and self.stream.readable(left):
            heard += self.stream.read_some()
            if (answer := self._answer(heard, pdu[0])) is not None:
                return answer
        return None

    def bad_frame(self, pdu):
        """The request as the line may spoil it: on RTU with a CRC that fails; in ASCII with its last digit sent twice,
        so that a decoder that drops a digit without a partner reads the request whole, and its LRC holds."""
        frame = self._frame(pdu)
        if self.kind == "rtu":
            return frame[:-1] + bytes([frame[-1] ^ 0xFF])
        return frame[:-3] + frame[-3:-2] + frame[-3:]

    def _frame(self, pdu):
        if self.kind == "tcp":
            return struct.pack(">HHHB", self.transaction, 0, len(pdu) + 1, 1) + pdu
        if self.kind == "rtu":
            return b"\x01" + pdu + crc16(b"\x01" + pdu)
        body = b"\x01" + pdu
        return b":" + (body + bytes([-sum(body) & 0xFF])).hex().upper().encode() + b"\r\n"

    def _answer(self, heard, function):
        if self.kind == "tcp":
            if len(heard) >= 7 and len(heard) >= 6 + struct.unpack_from(">H", heard, 4)[0]:
                return heard[7:6 + struct.unpack_from(">H", heard, 4)[0]]
            return None
        if self.kind == "ascii":
            for line in heard.split(b"\r\n")[:-1]:
                with contextlib.suppress(ValueError):
                    body = bytes.fromhex(line[line.rfind(b":") + 1:].decode())
                    if len(body) > 2 and body[0] == 1 and sum(body) & 0xFF == 0:
                        return body[1:-1]
            return None
        size = {3: 3 + heard[2] if len(heard) > 2 else 255, 6: 6, 0x83: 3, 0x86: 3}.get(function | heard[1] & 0x80
                                                                                     if len(heard) > 1 else function, 6)
        for start in range(len(heard)):
            frame = heard[start:start + size + 2]
            if len(frame) == size + 2 and frame[0] == 1 and frame[-2:] == crc16(frame[:-2]):
                return frame[1:-2]
        return None


BEHIND_BAD_FRAME = 30000  # the first value of the spoiled writes: above every value sent whole


def publisher_config(cable, kind):
    place = ({"bind_address": "127.0.0.1", "port": cable.server_port, "host": "127.0.0.1"} if kind == "tcp" else
             {"device": cable.path, "baudrate": 9600, "databits": 8, "stopbits": 1, "parity": "none",
              "flowcontrol": "none"})
    signals = [{"enable": True, "function": 3, "number_type": "UNSIGNED32", "input_topic": "t/counter",
                "output_topic": "cmd/counter", "slave_id": 1, "register_address": 0},
               {"enable": True, "function": 3, "number_type": "UNSIGNED16", "input_topic": "t/setpoint",
                "output_topic": "cmd/setpoint", "slave_id": 1, "register_address": 10}]
    return {"devices": [{"enable": True, "device_alias": "gw", "mode": kind, **place, "signals": signals}]}


@pytest.mark.parametrize("seed", seeds())
@pytest.mark.parametrize("kind", ["rtu", "ascii", "tcp"])
def test_modbus_publisher_on_a_noisy_line(redis, programs, kind, seed):
    if kind == "tcp":
        noise = Noise(seed, rate=0)
        cable = NoisyTcpCable(PORT, True, noise, flaps=0.2, resets=1 / 3000, stalls=1 / 3000, stall=3 * ANSWER_MS / 1000)
    else:
        noise = Noise(seed, rate=SERIAL_RATE, gap=ANSWER_MS / 4000)
        cable = NoisySerialCable("/dev/ttyS0", noise)
    noise.calm()
    values = Device()
    values.hold = lambda: redis.store("t/counter", f"{values.keep(next_pair(values))},0")
    values.hold()
    written = redis.subscribe("cmd/setpoint")
    program = programs.start("modbus-publisher", publisher_config(cable, kind), "-d4")
    master = [None]

    def connect():
        if kind != "tcp":
            return Master(kind, cable.peer_end)
        with contextlib.suppress(OSError):
            return Master(kind, TcpStream(socket.create_connection(("127.0.0.1", cable.port), 1)))

    read, confirmed, sent, exchanges, behind = [], [], [], [0], []

    def step():
        values.hold()
        if not master[0]:
            master[0] = connect()
            return
        try:
            answer = master[0].exchange(bytes.fromhex("03 0000 0002"))
            exchanges[0] += 1
            if answer and answer[0] == 3 and len(answer) == 6:
                read.append(struct.unpack(">I", answer[2:])[0])
            if exchanges[0] % 10 == 0:
                sent.append(value := len(sent) + 1)
                if master[0].exchange(b"\x06\x00\x0a" + value.to_bytes(2, "big")) == b"\x06\x00\x0a" + value.to_bytes(2, "big"):
                    confirmed.append(value)
            if kind != "tcp" and exchanges[0] % 10 == 5:
                # A spoiled write of a value never sent, and right behind it a read, which must be answered.
                spoiled = BEHIND_BAD_FRAME + len(behind)
                answer = master[0].exchange(bytes.fromhex("03 0000 0002"),
                                            behind=master[0].bad_frame(b"\x06\x00\x0a" + spoiled.to_bytes(2, "big")))
                behind.append(bool(answer and answer[0] == 3 and len(answer) == 6))
        except (EOFError, OSError):
            if kind == "tcp":
                master[0].stream.close()
                master[0] = None
    wait_for(lambda: (step(), read)[1], "a first reading")  # the footprint is taken with the master connected
    soak = Soak(program, redis, noise, lambda: exchanges[0])
    soak.noisy(step, every=0.002)

    values.hold()
    soak.wait_healthy(lambda: (step(), read and read[-1] == values.newest)[1], PERIOD, TIMEOUT)
    taken = [int(float(text.split(",")[0])) for _, text in written.drain()]
    soak.assert_publisher_held(read, values.held, taken, confirmed, sent)
    print(f"modbus-publisher: {exchanges[0]} exchanges, {len(sent)} writes, {sum(behind)} of {len(behind)} reads "
          f"behind a bad frame answered; {soak.describe()}")
    # A read behind a bad frame fails only where the noise spoils it too, or its answer, or the bad frame's end.
    assert sum(behind) >= 0.8 * len(behind), f"{sum(behind)} of {len(behind)} reads behind a bad frame answered"


def next_pair(device):
    counter = device.next_value()
    return counter << 16 | counter ^ 0xFFFF


@pytest.mark.parametrize("kind", ["rtu", "ascii", "tcp"])
def test_a_pulse_whose_off_write_meets_a_cut_line_ends_off(redis, programs, kind):
    """As a soak may end: the line is cut right after a pulse's on write has switched the coil, for longer than the
    off write and its repeats take. The coil's job is polled once an hour; once the line is back, the coil must be off
    within the ten seconds after which an unanswered off write goes again."""
    slave, cable, noise = lay(kind, 1)
    noise.calm()
    program = programs.start("modbus-collector", collector_config(cable, kind, coil_scan_ms=3_600_000), "-d4")
    redis.wait_record("status/1", lambda record: record.value == 1)
    redis.publish("cmd/coil", "1,0,qu=1")
    wait_for(slave.coils_on, "the coil switched on", timeout=5)
    cable.cut()
    time.sleep(OUTAGE)
    cable.mend()
    with contextlib.suppress(AssertionError):
        wait_for(lambda: not slave.coils_on(), "the coil off", timeout=12)
    assert not slave.coils_on() and program.running, slave.writes[-5:]
