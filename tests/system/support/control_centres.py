"""For each publisher, a control centre, and the configuration that serves it the measurements and switches of devices.

Nothing happens between two calls of poll(), which connects when it has to. By device, a centre has

    readings   each (value, quality) that it has been given, without repeats; the value is None where there is none
    answers    what it has heard about its commands
"""

import math
import socket
import struct

from support import dnp3, iec101_master, iec104_master, iec61850, mms
from support.cable import SerialCable, TcpCable
from support.field_devices import ON
from support.iec_master_asdu import signal
from support.wire import Stream, TcpStream

GOOD = "good"


class Impatient(Stream):
    """A stream on which a silent peer is given up sooner."""

    def __init__(self, stream, seconds):
        super().__init__(stream.fd)
        self._stream, self._seconds = stream, seconds

    def read_some(self, limit=65536, timeout=None):
        return super().read_some(limit, self._seconds)


class Centre:
    """`double` says by device whether the centre switches it with 1 and 2, or with 0 and 1."""

    keeps_events = True

    def __init__(self, double):
        self.double, self.devices, self.link = double, list(double), None
        self.readings, self.answers = {device: [] for device in double}, {device: [] for device in double}
        self.cable = self._lay_cable()

    def _lay_cable(self):
        return TcpCable(self.port, True)

    def _stream(self):
        return Impatient(TcpStream(socket.create_connection(("127.0.0.1", self.cable.port))), 10)

    def poll(self):
        try:
            self.link = self.link or self._connect()
            self._poll()
        except (EOFError, OSError):
            self.link = None

    def can_command(self, device):
        return self.link is not None

    def command(self, device, position):
        self._command(device, self.devices.index(device), (position == ON) + self.double[device])

    def _read(self, number, value, quality):
        readings = self.readings[self.devices[number]]
        reading = None if value is None or math.isnan(value) else value, quality
        if readings[-1:] != [reading]:
            readings.append(reading)


class ModbusCentre(Centre):
    program, port, keeps_events = "modbus-publisher", 15040, False

    def config(self):
        def entry(table, address, number_type, source, sink):
            return {"enable": True, "slave_id": 1, "function": table, "register_address": address,
                    "number_type": number_type, "input_topic": source, "output_topic": sink}
        signals = []
        for number, device in enumerate(self.devices):
            table, number_type = (3, "UNSIGNED16") if self.double[device] else (1, "DIGITAL16")
            signals += [entry(4, number, "UNSIGNED16", device.value_topic, ""),
                        entry(table, number, number_type, f"{device.switch_topic}/rin", f"{device.switch_topic}/rout")]
        return {"enable": True, "device_alias": "gateway", "mode": "tcp", "bind_address": "127.0.0.1", "port": self.port,
                "host": "127.0.0.1", "signals": signals}

    def _connect(self):
        return self._stream()

    def _exchange(self, function, address, word):
        self.link.write(struct.pack(">HHHBBHH", 1, 0, 6, 1, function, address, word))
        return self.link.read(self.link.read(7)[5] - 1)

    def _poll(self):
        for number in range(len(self.devices)):
            answer = self._exchange(4, number, 1)
            reading = (int.from_bytes(answer[2:], "big"), GOOD) if answer[0] == 4 else (None, f"exception {answer[1]}")
            self._read(number, *reading)

    def _command(self, device, number, state):
        answer = self._exchange(6, number, state) if self.double[device] else self._exchange(5, number, state * 0xFF00)
        self.answers[device].append("accepted" if answer[0] < 0x80 else "refused")


class Iec104Centre(Centre):
    program, port = "iec104-publisher", 2404
    SWITCHES = 100
    QUALITIES = {0: GOOD, 0x40: "NT", 0x80: "IV", 0xC0: "IV NT"}
    ANSWERS = {(7, False): "confirmed", (7, True): "refused", (10, False): "terminated", (10, True): "failed",
               (6, True): "bounced"}

    def _signals(self):
        for number, device in enumerate(self.devices):
            yield signal(1 + number, 13, device.value_topic)
            yield signal(self.SWITCHES + number, 45 + self.double[device], f"{device.switch_topic}/rin", gi=False,
                         output_topic=f"{device.switch_topic}/rout")

    def config(self):
        return iec104_master.config(iec104_master.station(list(self._signals())))

    def _connect(self):
        return iec104_master.Iec104Master(self._stream(), acknowledging=False).start()

    def _poll(self):
        while self.link.stream.readable(0):
            if not (frame := self.link.frame())[2] & 1:
                self._take(self.link.sizes.parse(frame[6:]))
                self.link.acknowledge()

    def _take(self, asdu):
        for (address, element), (_, value) in zip(asdu.objects, asdu.values):
            if asdu.type == 13:
                self._read(address - 1, value, self.QUALITIES.get(element[4], element[4]))
            else:
                answer = self.ANSWERS.get(asdu.head[1:], asdu.head[1:])
                self.answers[self.devices[address - self.SWITCHES]].append(answer)

    def _command(self, device, number, state):
        self.link.send(45 + self.double[device], self.SWITCHES + number, bytes([state]))


class Iec101Centre(Iec104Centre):
    program = "iec101-publisher"

    def _lay_cable(self):
        return SerialCable("/dev/ttyS2")

    def config(self):
        return iec101_master.config(self.cable.path, list(self._signals()))

    def _connect(self):
        if self.cable.down:
            raise EOFError
        line = Impatient(self.cable.peer_end, 3)
        while line.readable(0.1):
            line.read_some()
        return iec101_master.Iec101Master(line).reset()

    def _poll(self):
        while asdu := self.link.poll(1 if self.link.acd else 2):
            self._take(asdu)


class Dnp3Centre(Centre):
    """It reads events only, so a lost one is not covered up by the present value."""

    program, port = "dnp3-publisher", dnp3.PORT

    def config(self):
        points = []
        for number, device in enumerate(self.devices):
            kind = "analog output command" if self.double[device] else "binary output command"
            points += [dnp3.point("value", "analog", number, input_topic=device.value_topic, event_variation=5, **{"class": 1}),
                       dnp3.point("switch", kind, number, output_topic=f"{device.switch_topic}/rout")]
        return {"transport_layers": [dnp3.tcp_link(slaves=[dnp3.outstation(points)])]}

    def _connect(self):
        return dnp3.Peer(self._stream(), True)

    def _ask(self, request):
        self.link.request(request)
        return self.link.receive()

    def _poll(self):
        response = self._ask("01 3C0206")
        if objects := response[4:]:
            assert objects[:3].hex() == "200528"
            for number, flags, value in struct.iter_unpack("<HBf", objects[5:]):
                self._read(number, value, {1: GOOD, 4: "COMM_LOST"}.get(flags, flags))
        self.link.confirm(response[0])

    def _command(self, device, number, state):
        objects = (f"290217 01 {number:02x} {state:02x}00 00" if self.double[device] else
                   f"0C0117 01 {number:02x} {4 - state:02x} 01 64000000 64000000 00")
        statuses = [self._ask(f"{function} {objects}")[-1] for function in ("03", "04")]
        self.answers[device].append("refused" if any(statuses) else "accepted")


class Iec61850Centre(Centre):
    """It listens to a buffered block, and resumes after the last entry that it has seen."""

    program, port = "iec61850-publisher", iec61850.PORT
    BLOCK = "IED1LD0/LLN0$BR$brcb01"
    QUALITIES = {mms.GOOD: GOOD, mms.QUESTIONABLE: "questionable", mms.INVALID: "invalid"}

    def __init__(self, double):
        super().__init__(double)
        self._entry, self._operating = None, set()

    def config(self):
        objects, signals = [], []
        for number, device in enumerate(self.devices):
            objects += [iec61850.measurement(f"AnIn{number}"), iec61850.control(f"Pos{number}", 3)]
            signals += [iec61850.signal(f"AnIn{number}", "MV", "MX", "mag.f", "FLOAT32", input_topic=device.value_topic),
                        iec61850.signal(f"Pos{number}", "DPC" if self.double[device] else "SPC", "CO",
                                        control_model="direct-with-enhanced-security",
                                        input_topic=f"{device.switch_topic}/rin", output_topic=device.switch_topic)]
        iec61850.install_model(objects, [f"MX$AnIn{number}" for number in range(len(self.devices))])
        return {"devices": [iec61850.server(signals, clients=["127.0.0.1"] * 2, command_ack_timeout_ms=10_000)]}

    def _connect(self):
        link, self._operating = mms.Client(self._stream()), set()
        if self._entry:
            link.write(self.BLOCK, EntryID=self._entry)
        if link.write(self.BLOCK, RptEna=True) != [None]:
            raise EOFError("the block still belongs to the last connection")
        return link

    def _poll(self):
        while self.link.waiting or self.link.stream.readable(0):
            names, fields = self.link.report()
            if names == ["RPT"]:
                self._take_report(*fields[6:])
            else:
                device = self.devices[int(names[-1].split("$")[2].removeprefix("Pos"))]
                self.answers[device].append("failed" if names[0] == "LastApplError" else "terminated")
                self._operating.discard(device)

    def _take_report(self, entry, _revision, included, *values):
        self._entry = entry
        for number, ((value,), quality, _) in zip((n for n, bit in enumerate(included.bits) if bit == "1"), values):
            self._read(number, value, self.QUALITIES.get(quality, quality))

    def can_command(self, device):
        return super().can_command(device) and device not in self._operating

    def _command(self, device, number, state):
        closing = state > self.double[device]
        request = [closing, [2, b"scada"], mms.Unsigned(7), mms.Time(1_700_000_000_000), False, mms.Bits("00")]
        self._operating.add(device)
        error, = self.link.write(f"{iec61850.NODE}$CO$Pos{number}", Oper=request)
        self.answers[device].append("refused" if error else "accepted")
