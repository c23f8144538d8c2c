"""For each collector, a live device with one measurement and one switch, and the configuration that reads it.

    measure(value, flaw)   the flaw is None, "stale" or "invalid", as far as the protocol has it
    commands               ON or OFF for each command that it has carried out
    refusing               while set, it declines commands
    cable                  its link to the collector
"""

import contextlib
import struct
import threading

from support import dnp3, fieldreader, iec61850, mms
from support.cable import SerialCable, TcpCable, in_background
from support.iec_collectors import devices, signal, station_101, station_103, station_104
from support.iec_master_asdu import Sizes
from support.iec_outstations import Outstation101, Outstation103, Outstation104, SerialLine, with_cause
from support.modbus_slave import ModbusSlave
from support.wire import TcpListener

ON, OFF = "on", "off"
ANSWER_MS = 3000  # what a collector gives its device to answer


class Device:
    """`double` makes the switch take double commands, where the protocol has both kinds."""

    lay_cable = staticmethod(lambda server_port: TcpCable(server_port, False))

    double = False
    refuses_while_down = True  # its collector says so when a command finds the link down

    def __init__(self, double=False, poll_ms=50):
        self.double, self.poll_ms, self.refusing = double or self.double, poll_ms, False
        self.value_topic, self.switch_topic = f"tag/{self.program}/value/out", f"tag/{self.program}/switch"
        self.value_topics = {"input_topic": f"tag/{self.program}/value/in", "output_topic": self.value_topic}
        self.switch_topics = {"input_topic": f"{self.switch_topic}/rout", "output_topic": f"{self.switch_topic}/rin"}
        self.switch_on()

    def _position(self, state):
        return ({1: OFF, 2: ON} if self.double else {0: OFF, 1: ON}).get(state, state)


class ModbusDevice(Device):
    program, port = "modbus-collector", 15020
    READ, WRITE = "03|00|00|00|01", "05|00|00|00|01"

    def switch_on(self):
        self.slave, self.cable = ModbusSlave().listen(self.port), TcpCable(self.port, False)
        execute = self.slave._execute

        def unless_refusing(request):
            if not (self.refusing and request.function_code == 5):
                return execute(request)
            refusal = request.doException(4)
            refusal.transaction_id, refusal.unit_id = request.transaction_id, request.unit_id
            return refusal
        self.slave._execute = unless_refusing

    def config(self):
        def job(todo, number_format, topics):
            tag = {"enable": True, "alias": todo, "todo": todo, "number_format": number_format} | topics
            return {"job_id": todo, "todo": todo, "scan_rate": self.poll_ms, "tags": [tag]}
        jobs = [job(self.READ, "UNSIGNED16", self.value_topics), job(self.WRITE, "DIGITAL", self.switch_topics)]
        station = {"enable": True, "station_id": 1, "alias": "plc", "timeout": ANSWER_MS, "jobs": jobs}
        return {"links": [{"enable": True, "type": "tcp", "host": "127.0.0.1", "port": self.cable.port,
                           "reconnect_delay": 500, "serial_delay": 1, "masters": [station]}]}

    def measure(self, value, flaw=None):
        self.slave.holding[0] = value

    @property
    def commands(self):
        return [self._position(values[0]) for _, _, values in self.slave.writes]


class FieldreaderDevice(ModbusDevice):
    program, port = "fieldreader", 15030

    def config(self):
        jobs = [fieldreader.job(self.READ, fieldreader.tag("value", self.READ, "UNSIGNED16", **self.value_topics),
                                fieldreader.tag("switch", self.WRITE, "DIGITAL", **self.switch_topics))]
        return fieldreader.config(fieldreader.device(2, jobs, id=1, ip="127.0.0.1", port=self.cable.port,
                                                     scan_rate_ms=2 * self.poll_ms, timeout_ms=ANSWER_MS))


class Iec101Device(Device):
    program, sizes = "iec101-collector", Sizes(1, 1, 2)

    def switch_on(self):
        self.station, self.cable = Outstation101(), SerialCable("/dev/ttyS1")
        SerialLine(self.cable.peer_end, self.station)
        self._take_commands()

    def _take_commands(self):
        self.commands, execute = [], self.station._execute

        def unless_refusing(asdu):
            if asdu[0] in (45, 46):
                if self.refusing:
                    return self.station.report(with_cause(asdu, 0x47))
                self.commands.append(self._position(asdu[-1] & 3))
            execute(asdu)
        self.station._execute = unless_refusing

    def _signals(self):
        return signal("value", 13, 1, **self.value_topics), signal("switch", 45 + self.double, 2, **self.switch_topics)

    def config(self):
        return devices(station_101(self.cable.path, *self._signals(), alias=self.program, poll_retry_count=2,
                                   poll_interval_ms=self.poll_ms, poll_timeout_ms=ANSWER_MS))

    def measure(self, value, flaw=None):
        element = struct.pack("<fB", value, {None: 0, "stale": 0x40, "invalid": 0x80}[flaw])
        self.station.interrogated = [self.sizes.build(13, [(1, element)], cause=20)]
        self._report(self.sizes.build(13, [(1, element)], cause=3))

    def _report(self, asdu):
        self.station.report(asdu)


class Iec104Device(Iec101Device):
    program, sizes, refuses_while_down = "iec104-collector", Sizes(2, 2, 3), False

    def switch_on(self):
        self.station, self.cable = Outstation104().listen(12404), TcpCable(12404, False)
        self._take_commands()

    def config(self):
        return devices(station_104(*self._signals(), alias=self.program, port=self.cable.port))

    def _report(self, asdu):
        if self.station.connections:
            with contextlib.suppress(OSError):
                self.station.report(asdu)


class Iec103Device(Device):
    program, double = "iec103-collector", True

    def switch_on(self):
        self.station, self.cable, self.commands = Outstation103(), SerialCable("/dev/ttyS3"), []
        SerialLine(self.cable.peer_end, self.station)
        execute = self.station._execute

        def unless_refusing(asdu):
            self.station.command_cause = 21 if self.refusing else 20
            if asdu[0] == 20 and not self.refusing:
                self.commands.append(self._position(asdu[6]))
            execute(asdu)
        self.station._execute = unless_refusing

    def config(self):
        signals = (signal("value", 9, 148, function=160, **self.value_topics),
                   signal("switch", 46, 16, function=160, **self.switch_topics))
        return devices(station_103(self.cable.path, *signals, alias=self.program, poll_retry_count=1,
                                   poll_interval_ms=self.poll_ms, poll_timeout_ms=ANSWER_MS))

    def measure(self, value, flaw=None):
        asdu = bytes.fromhex("09 01 02 01 A0 94") + struct.pack("<h", value << 3 | {None: 0, "invalid": 2}[flaw])
        self.station.interrogated = [asdu]
        self.station.report(asdu)


class Dnp3Device(Device):
    program, refuses_while_down = "dnp3-collector", False

    def switch_on(self):
        self.cable, self.commands = TcpCable(20010, False), []
        self._peer, self._analog, self._unsolicited, self._lock = None, "02 00000000", 0, threading.Lock()
        in_background(self._serve, TcpListener(20010))

    def config(self):
        points = [dnp3.point("value", "analog", 0, **self.value_topics),
                  dnp3.point("switch", "binary output command", 0, **self.switch_topics)]
        master = dnp3.master(points, unsol_classes="1", poll_timeout_ms=2 * ANSWER_MS)
        return {"links": [dnp3.tcp_link(port=self.cable.port, masters=[master])]}

    def measure(self, value, flaw=None):
        with self._lock, contextlib.suppress(OSError):
            self._analog = {None: "01", "stale": "04", "invalid": "00"}[flaw] + struct.pack("<f", value).hex()
            self._unsolicited += 1
            if self._peer:
                self._peer.send(f"{0xF0 | self._unsolicited % 16:02x} 82 0000 200528 0100 0000 {self._analog}")

    def _serve(self, listener):
        while True:
            self._peer = peer = dnp3.Peer(listener.accept(timeout=None), False)
            with contextlib.suppress(EOFError, OSError):
                while peer.stream.readable(None):
                    request = peer.receive()
                    with self._lock:
                        if request[1] != 0:
                            peer.send(f"{0xC0 | request[0] & 15:02x} 81 0000 {self._objects(request[1], request[2:])}")

    def _objects(self, function, objects):
        if function == 1:
            return f"1E0500 0000 {self._analog}"
        if function in (4, 5) and not self.refusing:
            self.commands.append({3: ON, 4: OFF}[objects[7]])
        return objects[:-1].hex() + ("04" if self.refusing else "00") if function in (3, 4, 5) else ""


class Iec61850Device(Device):
    program, refuses_while_down = "iec61850-collector", False
    BLOCK, CONTROL = "IED1LD0/LLN0$RP$urcb01", f"{iec61850.NODE}$CO$Pos"

    def switch_on(self):
        self.ied, self.cable, self.commands = mms.Ied(10110), self.lay_cable(10110), []
        self._member, self._reporting_on, self._lock = [[0.0], mms.INVALID, mms.Time(1)], None, threading.Lock()
        zero = mms.Unsigned(0)
        self.ied.data_sets["IED1LD0/LLN0$Data"] = [f"{iec61850.NODE}$MX$AnIn1"]
        self.ied.values[self.BLOCK] = ["fast", False, False, "IED1LD0/LLN0$Data", mms.Unsigned(1), mms.Bits("0" * 10),
                                       zero, zero, mms.Bits("011011"), zero, False]
        self.ied.values[f"{iec61850.NODE}$CF$Pos$ctlModel"] = 3
        self.ied.types[self.CONTROL] = mms.control_type(mms.h("8300"))
        in_background(self._serve)

    def config(self):
        value = iec61850.signal("AnIn1", "MV", "MX", "mag.f", "FLOAT32", **self.value_topics)
        switch = iec61850.signal("Pos", "DPC" if self.double else "SPC", "CO", **self.switch_topics,
                                 control_model="direct-with-enhanced-security")
        return {"devices": [iec61850.client([iec61850.reported(value, "RP.urcb01"), switch], port=self.cable.port)]}

    def measure(self, value, flaw=None):
        quality = {None: mms.GOOD, "stale": mms.QUESTIONABLE, "invalid": mms.INVALID}[flaw]
        self._member = [[float(value)], quality, mms.Time(1_700_000_000_000 + value)]
        self._report()

    def _report(self):
        with self._lock, contextlib.suppress(OSError):
            if self._reporting_on and self._reporting_on is self.ied.link:
                self.ied.report("fast", 1, {0: self._member})

    def _serve(self):
        while True:
            written = self.ied.accesses.get()
            if f"{self.BLOCK}$GI" in written:
                self._reporting_on = self.ied.link
                self._report()
            elif request := written.get(f"{self.CONTROL}$Oper"):
                self._operate(f"{self.CONTROL}$Oper", request)

    def _operate(self, variable, request):
        with contextlib.suppress(OSError):
            if self.refusing:
                return self.ied.inform(["LastApplError", variable], [[variable, 0, *request[1:3], 10], request])
            self.commands.append(ON if request[0] else OFF)
            self.ied.inform([variable], [request])
