"""IEC 60870-5 through misbehaving lines: the outstations hold values far apart and take setpoints never sent before.

IEC 104 has no check of its own on the bytes, so only its connections misbehave: they are closed as soon as they are
accepted, reset in the middle of a frame and stalled.
"""

import collections
import contextlib
import socket
import struct
import time

import pytest

from support import iec101_master, iec104_master, iec61850, iec_master_asdu, mms, wait_for
from support.cable import Noise, NoisySerialCable, NoisyTcpCable
from support.codec import fixed, variable
from support.iec_collectors import devices, signal, station_101, station_103, station_104, status
from support.iec_master_asdu import Sizes
from support.field_devices import Iec61850Device
from support.iec_outstations import Outstation101, Outstation103, Outstation104, SerialLine
from support.redis import Record
from support.soak import PASSING, SECONDS, Collector, Commands, Device, Soak, seeds, showing, soak_collector
from support.wire import TcpStream

SIZES_101, SIZES_104 = Sizes(1, 1, 2), Sizes(2, 2, 3)
POLL_101_MS, ANSWER_101_MS = 5, 100
RECONNECT_S = 1  # what the collector waits before it connects again
STALL_S = 0.5  # the longest that a noisy connection holds its bytes
T1_S = 2  # the collector's t1
# An event may wait for a stalled connection, and the newest value for a new one and its interrogation.
WINDOW_TCP = 2 * STALL_S + RECONNECT_S
# A value comes within a poll and its three repeats: an answer later than the time-out is no answer.
WINDOW_101 = 4 * (POLL_101_MS + ANSWER_101_MS) / 1000 + PASSING
# Healthy within three polls, once a frame under way has had its three repeats.
PERIOD_101, TIMEOUT_101 = (POLL_101_MS + ANSWER_101_MS) / 1000, 3 * ANSWER_101_MS / 1000
# On TCP, once a stall has passed, t1 has run out for a frame that it lost and the collector has waited to connect
# again, within three round trips (a start, an interrogation and its answer).
PERIOD_TCP = 0.1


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
    cable = NoisyTcpCable(12404, False, noise, flaps=0.2, resets=1 / 4000, stalls=1 / 4000, stall=STALL_S)
    station = Station104().listen(12404)
    signals = [signal("value", 13, 100), signal("setpoint", 50, 200), status("link")]
    commands = Commands(redis, "setpoint/in", "setpoint/out")
    program = programs.start("iec104-collector", devices(station_104(*signals, port=cable.port, t1=T1_S, t3=1)), "-d4")
    redis.wait_record("link/out", lambda record: record.value == 1)
    healthy = showing(redis, "value/out", station, "link/out")
    soak_collector(redis, program, station, noise, window=WINDOW_TCP,
                   value_topic="value/out", commands=commands, healthy=healthy,
                   period=PERIOD_TCP, timeout=STALL_S + T1_S + RECONNECT_S)


def keep_answer(answers, asdu):
    """The cause of a set-point's answer, under its value, as Commands keeps them."""
    value = struct.unpack_from("<f", asdu.objects[0][1])[0]
    answers.setdefault(value, []).append(f"{asdu.cause}{'-' if asdu.negative else ''}")


def patterns(sent, answers):
    return dict(collections.Counter(" ".join(answers.get(command, [])) for command in sent))


class TolerantLine(SerialLine):
    """As a secondary station hears FT1.2: it hunts for a start byte and drops any frame whose length, checksum or
    end is wrong."""

    def _serve(self):
        size, heard = len(next(iter(self.stations))), b""
        with contextlib.suppress(EOFError, OSError):
            while True:
                heard += self.port.read_some(timeout=None)
                while heard:
                    found = self._frame(heard, size)
                    if found is None:  # not whole yet
                        break
                    frame, body, used = found
                    heard = heard[used:]
                    if frame:
                        station = self.stations.get(body[1:1 + size])
                        if station:
                            self.port.write(station.answer(frame, body[0], body[1 + size:]))

    @staticmethod
    def _frame(heard, size):
        """(frame, body, bytes used), with no frame for bytes to skip; None while a frame may still be arriving."""
        if heard[0] == 0x10:
            if len(heard) < size + 4:
                return None
            frame = heard[:size + 4]
            return (frame, frame[1:-2], len(frame)) if frame == fixed(frame[1:-2]) else (b"", b"", 1)
        if heard[0] == 0x68:
            if len(heard) < 4:
                return None
            if heard[1] != heard[2] or heard[3] != 0x68 or heard[1] < size + 1:
                return b"", b"", 1
            if len(heard) < heard[1] + 6:
                return None
            frame = heard[:heard[1] + 6]
            return (frame, frame[4:-2], len(frame)) if frame == variable(frame[4:-2]) else (b"", b"", 1)
        return b"", b"", 1


class Station101(Outstation101, Device):
    """Reports a new value only once the last one has been polled, as a station with one value per object does."""

    def __init__(self):
        Outstation101.__init__(self)
        Device.__init__(self)

    def hold(self):
        if any(asdu[0] == 13 for asdu in list(self.class_1)):
            return
        element = struct.pack("<fB", self.keep(float(self.next_value(1 << 20))), 0)
        self.interrogated = [SIZES_101.build(13, [(100, element)], cause=20)]
        self.report(SIZES_101.build(13, [(100, element)], cause=3))

    def answer(self, frame, control, asdu):
        self.exchanges += 1
        return super().answer(frame, control, asdu)

    def carried_out(self):
        return [struct.unpack_from("<f", asdu, 6)[0] for asdu in self.commands if asdu[0] == 50]


# FT1.2 on a line without parity, as here, has only its 8-bit sum, the repeated length and the end byte: a single
# damaged byte always shows, two in one frame pass one time in 256 at most. The rate keeps two hits in one frame to
# about one exchange in two thousand, so that no wrong value is expected in a short soak.
@pytest.mark.parametrize("seed", seeds())
def test_iec101_collector_on_a_noisy_line(redis, programs, seed):
    noise = Noise(seed, rate=1 / 1000, gap=0.005)
    noise.calm()
    cable = NoisySerialCable("/dev/ttyS1", noise)
    station = Station101()
    TolerantLine(cable.peer_end, station)
    signals = [signal("value", 13, 100), signal("setpoint", 50, 200), status("link")]
    commands = Commands(redis, "setpoint/in", "setpoint/out")
    program = programs.start("iec101-collector", devices(station_101(cable.path, *signals, poll_interval_ms=POLL_101_MS,
                                                                     poll_timeout_ms=ANSWER_101_MS)), "-d4")
    redis.wait_record("link/out", lambda record: record.value == 1)
    station.hold()
    healthy = showing(redis, "value/out", station, "link/out")
    soak_collector(redis, program, station, noise, window=WINDOW_101,
                   value_topic="value/out", commands=commands,
                   healthy=healthy, period=PERIOD_101, timeout=TIMEOUT_101)


@pytest.mark.parametrize("seed", seeds())
def test_iec104_publisher_on_flapping_connections(redis, programs, seed):
    """The test is the collector behind the publisher: it holds the values and carries out the setpoints."""
    noise = Noise(seed, rate=0)
    noise.calm()
    cable = NoisyTcpCable(2404, True, noise, flaps=0.2, resets=1 / 4000, stalls=1 / 4000, stall=STALL_S)
    signals = [iec_master_asdu.signal(1001, 13, "value"), iec_master_asdu.signal(2001, 50, "setpoint")]
    program = programs.start("iec104-publisher", iec104_master.config(iec104_master.station(signals, t1=2, t3=1)), "-d4")
    values, carry_out = Device(), Collector(redis, "setpoint", "setpoint/cmd")
    centre, seen, answers, sent = [None], [], {}, []

    def listen():
        while centre[0].stream.readable(0.002):
            asdu = centre[0].receive(timeout=2)
            if asdu.type == 13:
                seen.extend(value for _, value in asdu.values)
            elif asdu.type == 50:
                keep_answer(answers, asdu)

    def step():
        redis.publish("value", f"{values.keep(float(values.next_value(1 << 20)))},0")
        carry_out()
        try:
            if not centre[0]:
                centre[0] = iec104_master.Iec104Master(TcpStream(socket.create_connection(("127.0.0.1", cable.port), 1)))
                centre[0].start()
            listen()
            if len(values.held) % 10 == 0:
                sent.append(len(sent) + 1.0)
                centre[0].send(50, 2001, struct.pack("<fB", sent[-1], 0))
        except (EOFError, OSError, TimeoutError):
            centre[0] = None
        values.exchanges += 1

    wait_for(lambda: (step(), seen)[1], "a first value")
    soak = Soak(program, redis, noise, lambda: values.exchanges)
    soak.noisy(step)
    step()
    soak.wait_healthy(lambda: (step(), seen[-1] == values.newest)[1], PERIOD_TCP, STALL_S)
    carry_out()
    soak.assert_publisher_held(seen, values.held, carry_out.carried_out, None, sent, answers)
    print(f"iec104-publisher: {len(seen)} values, {len(sent)} commands, answered {patterns(sent, answers)}; "
          f"{soak.describe()}")


@pytest.mark.parametrize("seed", seeds())
def test_iec61850_collector_on_flapping_connections(redis, programs, seed):
    """MMS over TCP has no check of its own on the bytes: only the connections misbehave. The switch of this IED
    takes on and off alone, so only its values are soaked."""
    noise = Noise(seed, rate=0)
    noise.calm()

    class Ied(Iec61850Device, Device):
        lay_cable = staticmethod(lambda port: NoisyTcpCable(port, False, noise, flaps=0.2, resets=1 / 4000,
                                                            stalls=1 / 4000, stall=STALL_S))

        def __init__(self):
            Device.__init__(self)
            Iec61850Device.__init__(self)

        def hold(self):
            self.exchanges += 1
            self.measure(self.keep(self.next_value(1 << 20)))

        def carried_out(self):
            return []

    ied = Ied()
    program = programs.start("iec61850-collector", ied.config(), "-d4")
    ied.hold()
    redis.wait_record(ied.value_topic, lambda record: "nt" not in record)
    healthy = showing(redis, ied.value_topic, ied)
    soak_collector(redis, program, ied, noise, window=WINDOW_TCP,
                   value_topic=ied.value_topic, commands=Commands(redis, "none", "none"),
                   healthy=healthy, period=PERIOD_TCP, timeout=STALL_S + RECONNECT_S, every_command=10**9)


class Station103(Outstation103, Station101):
    """Measurand 148 holds a 12-bit value, which another value could be by chance, and its complement as the second
    measurand of the same ASDU; one new pair waits for its poll at a time. General commands are only on and off: each
    command goes to a point of its own, so that the device knows which one it carries out."""

    def hold(self):
        if any(asdu[0] == 9 for asdu in list(self.class_1)):
            return
        value = self.keep(self.next_value(1 << 12, 1237))
        asdu = bytes.fromhex("09 02 02 01 A0 94") + struct.pack("<hh", value << 3, (value ^ 0xFFF) << 3)
        self.interrogated = [asdu]
        self.report(asdu)

    def carried_out(self):
        """The number of each command carried out, or what was wrong with it: a point that no command has, or the
        other state than the one its command asked for."""
        done = []
        for asdu in self.commands:
            number = point_103(asdu[4], asdu[5])
            done.append(number if asdu[6] == command_state_103(number) else f"{number} with DCO {asdu[6]}")
        return done


def switch_103(number):
    """(function type, information number) of the point of command `number`, from 1 on."""
    return 161 + (number - 1) // 250, 1 + (number - 1) % 250


def point_103(function, information):
    return (function - 161) * 250 + information


def command_state_103(number):
    return 1 + number % 2


COMMANDS_103 = int(SECONDS * 12) + 20


@pytest.mark.parametrize("seed", seeds())
def test_iec103_collector_on_a_noisy_line(redis, programs, seed):
    noise = Noise(seed, rate=1 / 1000, gap=0.005)  # FT1.2 without parity: see the 101 soak
    noise.calm()
    cable = NoisySerialCable("/dev/ttyS3", noise)
    station = Station103()
    TolerantLine(cable.peer_end, station)
    switches = [signal(f"switch{number}", 46, switch_103(number)[1], function=switch_103(number)[0])
                for number in range(1, COMMANDS_103)]
    signals = (signal("value", 9, 148, function=160), signal("check", 9, 148, function=160, position=1), *switches,
               status("link"))
    program = programs.start("iec103-collector", devices(station_103(cable.path, *signals, poll_interval_ms=POLL_101_MS,
                                                                     poll_timeout_ms=ANSWER_101_MS)), "-d4")
    redis.wait_record("link/out", lambda record: record.value == 1)

    class Commands103(Commands):
        """The value of each command is the state that its point is to take; its time is its number."""

        def send(self, number):
            self.sent.append(number)
            redis.publish(f"switch{number}/in", f"{command_state_103(number)},{number}")

    commands = Commands103(redis, None, "switch*/out",
                           identify=lambda channel: int(channel.removeprefix("switch").removesuffix("/out")))
    pairs = redis.subscribe("value/out", "check/out")
    station.hold()
    healthy = showing(redis, "value/out", station, "link/out")
    # Each command goes to a point of its own, and the collector keeps a selection for each point commanded.
    soak_collector(redis, program, station, noise, window=WINDOW_101,
                   value_topic="value/out", commands=commands,
                   healthy=healthy, period=PERIOD_101, timeout=TIMEOUT_101, slope_allowance=64)
    unpaired = unpaired_103(pairs.drain())
    assert not unpaired, f"values without their complement (value, check): {unpaired[:20]}\n{noise.summary()}"


def unpaired_103(messages):
    """The program stores the two measurands of an ASDU in turn: each value must be followed by its complement."""
    unpaired, value = [], None
    for channel, text in messages:
        record = Record.parse(text)
        if "nt" in record or text.startswith("nan"):
            value = None
        elif channel == "value/out":
            if value is not None:
                unpaired.append((value, None))
            value = int(record.value)
        else:
            if value is None or int(record.value) != value ^ 0xFFF:
                unpaired.append((value, int(record.value)))
            value = None
    return unpaired


@pytest.mark.parametrize("seed", seeds())
def test_iec61850_publisher_on_flapping_connections(redis, programs, seed):
    """A client reads a measurement that the test changes in Redis, and operates a set-point with values never sent
    before; only its connections misbehave."""
    noise = Noise(seed, rate=0)
    noise.calm()
    cable = NoisyTcpCable(iec61850.PORT, True, noise, flaps=0.2, resets=1 / 4000, stalls=1 / 4000, stall=STALL_S)
    iec61850.install_model([iec61850.measurement("AnIn1"),
                            iec61850.control("Setpoint", 1, "DA(ctlVal 0 27 12 0 0){\nDA(f 0 10 12 0 0);\n}")], [])
    signals = [iec61850.signal("AnIn1", "MV", "MX", "mag.f", "FLOAT32"),
               iec61850.signal("Setpoint", "APC", "CO", control_model=iec61850.CONTROL_MODELS[1])]
    program = programs.start("iec61850-publisher", {"devices": [iec61850.server(signals)]}, "-d4")
    values, taken = Device(), redis.subscribe("out/Setpoint/rout")
    client, seen, confirmed, sent = [None], [], [], []

    def step():
        redis.store("in/AnIn1", f"{values.keep(float(values.next_value(1 << 20)))},{1_700_000_000_000 + len(values.held)}")
        try:
            if not client[0]:
                client[0] = mms.Client(TcpStream(socket.create_connection(("127.0.0.1", cable.port), 1)))
            seen.append(client[0].read(f"{iec61850.NODE}$MX$AnIn1$mag$f"))
            values.exchanges += 1
            if values.exchanges % 10 == 0:
                sent.append(float(len(sent) + 1))
                operate = [[sent[-1]], [2, b"scada"], mms.Unsigned(7), mms.Time(1_700_000_000_000), False, mms.Bits("00")]
                if client[0].write(f"{iec61850.NODE}$CO$Setpoint", Oper=operate) == [None]:
                    confirmed.append(sent[-1])
        except (EOFError, OSError, AssertionError, mms.ServiceError):
            client[0] = None

    wait_for(lambda: (step(), seen)[1], "a first reading")
    soak = Soak(program, redis, noise, lambda: values.exchanges)
    soak.noisy(step)
    soak.wait_healthy(lambda: (step(), seen[-1] == values.newest)[1], PERIOD_TCP, STALL_S)
    carried_out = [Record.parse(text).value for _, text in taken.drain()]
    soak.assert_publisher_held(seen, values.held, carried_out, confirmed, sent)
    print(f"iec61850-publisher: {values.exchanges} reads, {len(sent)} commands; {soak.describe()}")


class Primary:
    """A control centre on an unbalanced line, from the FT1.2 and link rules: a frame without a valid answer is sent
    again unchanged, its FCB too, up to three times; then the link is reset."""

    def __init__(self, line, timeout=ANSWER_101_MS / 1000):
        self.line, self.timeout, self.fcb, self.acd, self.heard = line, timeout, False, False, b""
        self.exchanges = 0

    def exchange(self, function, asdu=None, counted=True):
        """The body of the answer (b"" for a single E5), or None once every try failed."""
        self.fcb ^= counted
        body = bytes([0x40 | (0x10 | self.fcb << 5 if counted else 0) | function, 1]) + (asdu or b"")
        frame = fixed(body) if asdu is None else variable(body)
        for _ in range(3):
            self.exchanges += 1
            self.line.write(frame)
            if (answer := self._answer()) is not None:
                self.acd = bool(answer[:1] and answer[0] & 0x20)
                return answer
        self.fcb, self.heard = False, b""
        with contextlib.suppress(TimeoutError):
            self.line.write(fixed(b"\x40\x01"))
            self._answer()
        return None

    def _answer(self):
        end = time.monotonic() + self.timeout
        while (left := end - time.monotonic()) > 0 and self.line.readable(left):
            self.heard += self.line.read_some()
            while self.heard:
                if self.heard[0] == 0xE5:
                    self.heard = self.heard[1:]
                    return b""
                found = TolerantLine._frame(self.heard, 1)
                if found is None:
                    break
                frame, body, used = found
                self.heard = self.heard[used:]
                if frame and body[1:2] == b"\x01" and not body[0] & 0x40:
                    return body
        return None


@pytest.mark.parametrize("seed", seeds())
def test_iec101_publisher_on_a_noisy_line(redis, programs, seed):
    """The test is the collector behind the publisher: it holds the values and carries out the set-points."""
    noise = Noise(seed, rate=1 / 1000, gap=0.005)  # FT1.2 without parity: see the 101 soak above
    noise.calm()
    cable = NoisySerialCable("/dev/ttyS2", noise)
    # The publisher sends a set-point on "<topic>/rout" and takes its answers from "<topic>/rin".
    signals = [iec_master_asdu.signal(1001, 13, "value"), iec_master_asdu.signal(2001, 50, "setpoint/rin")]
    program = programs.start("iec101-publisher", iec101_master.config(cable.path, signals, time_sync=False), "-d4")
    values, carry_out = Device(), Collector(redis, "setpoint/rin", "setpoint/rout")
    centre, seen, answers, sent = Primary(cable.peer_end), [], {}, []

    def step(hold=True):
        if hold:
            redis.publish("value", f"{values.keep(float(values.next_value(1 << 20)))},0")
        carry_out()
        if hold and len(values.held) % 40 == 0:
            sent.append(len(sent) + 1.0)
            centre.exchange(3, SIZES_101.build(50, [(2001, struct.pack("<fB", sent[-1], 0))]))
        answer = centre.exchange(10 if centre.acd else 11)
        if answer and len(answer) > 2:
            asdu = SIZES_101.parse(answer[2:])
            if asdu.type == 13:
                seen.extend(value for _, value in asdu.values)
            elif asdu.type == 50:
                keep_answer(answers, asdu)
        values.exchanges = centre.exchanges

    centre.exchange(0, counted=False)
    wait_for(lambda: (step(), seen)[1], "a first value")
    soak = Soak(program, redis, noise, lambda: centre.exchanges)
    soak.noisy(step, every=0.001)
    # Every event waits for its poll: once no more come, the newest must follow within three periods of a second,
    # the time that this master takes for a backlog of the noise, after the repeats of a frame under way.
    soak.wait_healthy(lambda: (step(hold=False), seen[-1] == values.newest)[1], 1, TIMEOUT_101)
    carry_out()
    soak.assert_publisher_held(seen, values.held, carry_out.carried_out, None, sent, answers)
    print(f"iec101-publisher: {centre.exchanges} exchanges, {len(sent)} commands, answered {patterns(sent, answers)}; "
          f"{soak.describe()}")
