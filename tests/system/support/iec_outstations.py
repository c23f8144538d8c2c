"""Outstations of IEC 60870-5-101, -103 and -104, written from the frame layouts.

ASDUs are bytes or hexadecimal text. Every outstation has

    report(*asdus)   sends them, or has them wait for a poll
    interrogated     the ASDUs with which it answers a general interrogation
    received         every ASDU it has acted on; a repeated frame counts once
    commands         those of them that are commands; each is confirmed and terminated

    station = Outstation101()
    SerialLine(serial_port(), station)

    station = Outstation104().listen(2404)
"""

import collections
import socket
import struct
import threading

from support import wait_for
from support.codec import fixed, octets, variable
from support.wire import TcpListener


def take_all(items):
    """All of them, leaving the list empty."""
    taken = items[:]
    items.clear()
    return taken


def with_cause(asdu, cause):
    return asdu[:2] + bytes([cause]) + asdu[3:]


class Outstation:
    """The application layer of 101 and 104. `element_at` is where the first object's element begins in an ASDU.

    A command is confirmed and terminated, a select (S/E set) only confirmed.
    """

    COMMAND_TYPES = range(45, 65)
    QUALIFIER_AT = {45: 0, 46: 0, 47: 0, 58: 0, 59: 0, 60: 0, 48: 2, 49: 2, 61: 2, 62: 2, 50: 4, 63: 4}
    element_at = 6

    def __init__(self):
        self.interrogated = []
        self.received = []

    @property
    def commands(self):
        return [asdu for asdu in self.received if asdu[0] in self.COMMAND_TYPES]

    def wait_interrogated(self, count=1):
        wait_for(lambda: sum(asdu[0] in (7, 100) for asdu in self.received) >= count, "an interrogation")

    def _execute(self, asdu):
        data = self.interrogated if asdu[0] == 100 else []
        self.report(with_cause(asdu, 7), *data, *([] if asdu[0] == 103 or self.is_select(asdu) else
                                                    [with_cause(asdu, 10)]))

    def is_select(self, asdu):
        at = self.QUALIFIER_AT.get(asdu[0])
        return at is not None and bool(asdu[self.element_at + at] & 0x80)


class Outstation101(Outstation):
    """A secondary station. A frame whose FCB has not changed gets the last answer again and is not acted on.

    `requests` holds every frame addressed to it. While `silent` is set it hears nothing. Each of `tampering` is used
    once, in turn: a (condition on the request, function from the answer to what is written instead).

    With `busy_answers` n, user data that it takes fills its buffer for its next n answers, the acknowledgement of that
    frame included: they carry DFC. User data that arrives after an answer with DFC overflows the buffer: it is put in
    `overflowed`, not acted on, and refused (NACK, DFC).
    """

    def __init__(self, address=1, address_size=1, single_ack=False):
        super().__init__()
        self.address = address.to_bytes(address_size, "little")
        self.single_ack = single_ack
        self.class_1, self.class_2 = collections.deque(), collections.deque()
        self.requests, self.tampering = [], []
        self.silent = False
        self.refusing = False  # user data gets a NACK
        self.busy_answers, self.overflowed = 0, []
        self._busy, self._full = 0, False
        self._fcb, self._last_answer = None, b""

    def report(self, *asdus):
        self.class_1.extend(map(octets, asdus))

    @property
    def controls(self):
        return [frame[1] if frame[0] == 0x10 else frame[4] for frame in self.requests]

    def wait_polls(self, count=3):
        target = len(self.requests) + count
        wait_for(lambda: len(self.requests) >= target, "further requests")

    def answer(self, frame, control, asdu):
        answer = b"" if self.silent else self._follow_fcb(control, asdu)
        if self.tampering and self.tampering[0][0](frame):
            answer = self.tampering.pop(0)[1](answer)
        self.requests.append(frame)
        return answer

    def _follow_fcb(self, control, asdu):
        function, fcb = control & 0x0F, control & 0x20
        if function == 0:
            self._fcb = 0
        if not control & 0x10:
            return self._frame(11 if function == 9 else 0)
        if fcb != self._fcb:
            self._fcb, self._last_answer = fcb, self._serve(function, asdu)
        return self._last_answer

    def _serve(self, function, asdu):
        if function == 3:
            if self._full:
                self.overflowed.append(asdu)
                self._busy = max(self._busy, 1)
                return self._frame(1)
            if self.refusing:
                return self._frame(1)
            self._execute(asdu)
            self.received.append(asdu)
            self._busy = self.busy_answers
            return self._frame(0)
        waiting = self.class_1 if function == 10 else self.class_2
        return self._frame(8, waiting.popleft()) if waiting else self._frame(9)

    def _frame(self, function, asdu=b""):
        self._full, self._busy = self._busy > 0, max(self._busy - 1, 0)
        control = function | (0x20 if self.class_1 else 0) | (0x10 if self._full else 0)
        if self.single_ack and control in (0, 9):
            return b"\xE5"
        return (variable if asdu else fixed)(bytes([control]) + self.address + octets(asdu))


class Outstation103(Outstation101):
    """Protection equipment. `command_cause` is 20 to acknowledge commands and 21 to reject them."""

    COMMAND_TYPES = [20]
    command_cause = 20

    def _execute(self, asdu):
        if asdu[0] == 7:
            self.report(*self.interrogated, bytes([8, 0x81, 10]) + asdu[3:])
        elif asdu[0] == 20:
            self.report(bytes([1, 0x81, self.command_cause]) + asdu[3:7] + octets("E803 02 03") + asdu[7:])


class SerialLine:
    """Serves secondary stations on a SerialPort. `conversation` is for tshark; `piecewise` splits the answers."""

    def __init__(self, port, *stations):
        self.port, self.path = port, port.path
        self.stations = {station.address: station for station in stations}
        self.conversation = []
        self.piecewise = False
        threading.Thread(target=self._serve, daemon=True).start()

    def _read(self, size):
        start = self.port.read(1, timeout=None)
        if start == b"\x10":
            frame = start + self.port.read(size + 3)
            assert frame == fixed(frame[1:-2])
            return frame, frame[1:-2]
        header = start + self.port.read(3)
        frame = header + self.port.read(header[1] + 2)
        assert frame == variable(frame[4:-2])
        return frame, frame[4:-2]

    def _serve(self):
        size = len(next(iter(self.stations)))
        try:
            while True:
                frame, body = self._read(size)
                answer = self.stations[body[1:1 + size]].answer(frame, body[0], body[1 + size:])
                self.conversation += [(True, frame), (False, answer)]
                step = 3 if self.piecewise else 1024
                for start in range(0, len(answer), step):
                    self.port.readable(0.002 if start else 0)
                    self.port.write(answer[start:start + step])
        except (EOFError, OSError):
            pass


class Outstation104(Outstation):
    """A controlled station for one connection at a time. While `silent` is set it answers nothing.

    As IEC 60870-5-104 has it, data transfer starts with STARTDT act, which it confirms while `confirms_start` is set,
    and stops with STOPDT act. Until it starts, what it reports waits; an I-frame that comes before it is put in
    `unstarted` and closes the connection. With `started` it transfers data from the connection on, as a device that
    needs no STARTDT does.

    `connections` has, for each connection so far, the APDUs that came over it. `conversation` is for tshark.
    """

    element_at = 9

    def __init__(self, started=False):
        super().__init__()
        self.connections, self.conversation = [], []
        self.silent = False
        self.stream = None
        self.starts_at_once, self.confirms_start = started, True
        self.unstarted = []
        self._started, self._waiting = started, []
        self._lock = threading.RLock()

    @property
    def transferring(self):
        """Whether data transfer has started on the present connection."""
        return self._started

    def listen(self, port=2404):
        self._listener = TcpListener(port)
        threading.Thread(target=self._accept, args=(self._listener,), daemon=True).start()
        return self

    def disconnect(self):
        self.stream.socket.shutdown(socket.SHUT_RDWR)

    def stop(self):
        """Also stops listening. `listen` may be called again."""
        self._listener.socket.shutdown(socket.SHUT_RDWR)
        self._listener.close()
        self.disconnect()

    def report(self, *asdus, segment=None):
        """With `segment`, in writes of that many bytes. Before data transfer has started, they wait for it."""
        with self._lock:
            if not self._started:
                self._waiting.extend(asdus)
                return
            frames = []
            for asdu in map(octets, asdus):
                frames.append(struct.pack("<BBHH", 0x68, len(asdu) + 4, self._sent * 2, self._received * 2) + asdu)
                self._sent = (self._sent + 1) % 32768
            self.write(b"".join(frames), segment)

    def write(self, data, segment=None):
        data = octets(data)
        with self._lock:
            self.conversation.append((False, data))
            for start in range(0, len(data), step := segment or len(data)):
                self.stream.write(data[start:start + step])

    @property
    def confirmations(self):
        """The N(R) of each S-frame on the latest connection."""
        return [int.from_bytes(apdu[4:6], "little") // 2 for apdu in self.connections[-1] if apdu[2] == 1]

    def _accept(self, listener):
        try:
            while True:
                self.stream = listener.accept(timeout=None)
                with self._lock:
                    self._sent = self._received = 0
                    self._started = self.starts_at_once
                self.connections.append([])
                self._converse(self.stream)
        except OSError:
            pass

    def _converse(self, stream):
        try:
            while True:
                header = stream.read(2, timeout=None)
                apdu = header + stream.read(header[1])
                self.conversation.append((True, apdu))
                self.connections[-1].append(apdu)
                if not self.silent:
                    self._answer(apdu)
        except (EOFError, OSError):
            pass

    def _answer(self, apdu):
        if apdu[2] == 0x07:
            if self.confirms_start:
                with self._lock:
                    self.write("68 04 0B 00 00 00")
                    self._started = True
                    if self._waiting:
                        self.report(*take_all(self._waiting))
        elif apdu[2] == 0x13:
            with self._lock:
                self._started = False
                self.write("68 04 23 00 00 00")
        elif apdu[2] == 0x43:
            self.write("68 04 83 00 00 00")
        elif apdu[2] % 2 == 0 and not self._started:
            self.unstarted.append(apdu)
            self.disconnect()
        elif apdu[2] % 2 == 0:
            assert int.from_bytes(apdu[2:4], "little") == self._received * 2, "N(S) is out of sequence"
            self._received = (self._received + 1) % 32768
            self._execute(apdu[6:])
            self.received.append(apdu[6:])
