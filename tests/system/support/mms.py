"""An MMS client and a simulated IED, written from literal bytes.

Values are Python's own: bool, int, float, str, bytes and list (a structure), and the small types below.
"""

import queue
import socket
import struct
import threading
from collections import namedtuple

from support import DEADLINE
from support.wire import TcpListener, TcpStream

Unsigned = namedtuple("Unsigned", "unsigned")
Bits = namedtuple("Bits", "bits")  # "0101", first bit first
Time = namedtuple("Time", "ms")
Error = namedtuple("Error", "code")
Raw = namedtuple("Raw", "tag content")

GOOD, INVALID, QUESTIONABLE = (Bits(validity + "0" * 11) for validity in ("00", "01", "11"))
h = bytes.fromhex


def tlv(tag, *parts):
    content = b"".join(part.encode() if isinstance(part, str) else part for part in parts)
    size = len(content)
    return bytes([tag]) + (bytes([size]) if size < 128 else b"\x82" + size.to_bytes(2, "big")) + content


def integer(tag, number):
    return tlv(tag, number.to_bytes(number.bit_length() // 8 + 1, "big", signed=True))


def elements(data):
    result, at = [], 0
    while at < len(data):
        tag, size, at = data[at], data[at + 1], at + 2
        if size > 127:
            size, at = int.from_bytes(data[at:at + size - 128], "big"), at + size - 128
        result.append((tag, data[at:at + size]))
        at += size
    assert at == len(data), "an element is longer than what holds it"
    return result


def dig(data, *tags):
    for tag in tags:
        data = dict(elements(data))[tag]
    return data


def encode(value):
    match value:
        case bool():
            return tlv(0x83, b"\xff" if value else b"\0")
        case int():
            return integer(0x85, value)
        case float():
            return tlv(0x87, b"\x08", struct.pack(">f", value))
        case str() | bytes():
            return tlv(0x8A if isinstance(value, str) else 0x89, value)
        case list():
            return tlv(0xA2, *map(encode, value))
        case Unsigned(number):
            return integer(0x86, number)
        case Bits(bits):
            padded = bits + "0" * (-len(bits) % 8)
            return tlv(0x84, bytes([-len(bits) % 8]), int(padded, 2).to_bytes(len(padded) // 8, "big"))
        case Time(ms):
            return tlv(0x91, struct.pack(">II", ms // 1000, (ms % 1000 << 24) // 1000 << 8 | 0x0A))
        case Error(code):
            return integer(0x80, code)


def decode(data):
    def one(tag, content):
        match tag:
            case 0xA1 | 0xA2:
                return decode(content)
            case 0x80:
                return Error(content[0])
            case 0x83:
                return content != b"\0"
            case 0x84:
                bits = "".join(f"{byte:08b}" for byte in content[1:])
                return Bits(bits[:len(bits) - content[0]])
            case 0x85 | 0x86:
                number = int.from_bytes(content, "big", signed=True)
                return number if tag == 0x85 else Unsigned(number)
            case 0x87:
                return struct.unpack(">f" if content[0] == 8 else ">d", content[1:])[0]
            case 0x89 | 0x8A:
                return content if tag == 0x89 else content.decode()
            case 0x91:
                return Time(int.from_bytes(content[:7], "big") * 1000 >> 24)
        return Raw(tag, content)
    return [one(*element) for element in elements(data)]


def name(text):
    """"domain/item", or a name of the whole device."""
    return tlv(0xA1, *(tlv(0x1A, part) for part in text.split("/"))) if "/" in text else tlv(0x80, text)


def read_name(data):
    (tag, content), = elements(data)
    return "/".join(part.decode() for _, part in elements(content)) if tag == 0xA1 else content.decode()


def variables(names):
    return b"".join(tlv(0x30, tlv(0xA0, name(text))) for text in names)


def read_variables(data):
    return [read_name(dig(variable, 0xA0)) for _, variable in elements(data)]


def read_transfer(data):
    """The names and values of a write or a report."""
    (tag, access), (_, values) = elements(data)
    return (read_variables(access) if tag == 0xA0 else [read_name(access)]), decode(values)


def user_data(context, content):
    return tlv(0x61, tlv(0x30, integer(0x02, context), tlv(0xA0, content)))


def session_item(code, content):
    return bytes([code]) + (bytes([len(content)]) if len(content) < 255 else struct.pack(">BH", 255, len(content))) + content


def initiate(tag, pdu_size):
    detail = h("800101 810305F100 820C03EE1C00000408000079EF18")
    return tlv(tag, integer(0x80, pdu_size), h("810105 820105 83010A"), tlv(0xA4, detail))


class Link:
    """TPKT, COTP, session and presentation. `conversation` is for tshark."""

    def __init__(self, stream, is_client, context, unit_size):
        self.stream, self.is_client, self.context, self.unit_size = stream, is_client, context, unit_size
        self.conversation, self.lock = [], threading.Lock()

    def write_unit(self, unit):
        packet = struct.pack(">HH", 0x0300, len(unit) + 4) + unit
        self.conversation.append((self.is_client, packet))
        self.stream.write(packet)

    def read_unit(self, timeout=DEADLINE):
        header = self.stream.read(4, timeout)
        unit = self.stream.read(int.from_bytes(header[2:], "big") - 4)
        self.conversation.append((not self.is_client, header + unit))
        assert len(unit) <= self.unit_size
        return unit

    def write_message(self, message):
        room = self.unit_size - 3
        with self.lock:
            for at in range(0, len(message), room):
                self.write_unit(h("02F080" if at + room >= len(message) else "02F000") + message[at:at + room])

    def read_message(self, timeout=DEADLINE):
        message = b""
        while True:
            unit = self.read_unit(timeout)
            message += unit[3:]
            if unit[2] & 0x80:
                return message

    def send(self, pdu):
        self.write_message(h("01000100") + user_data(self.context, pdu))

    def receive(self, timeout=DEADLINE):
        """The next PDU as (tag, content)."""
        data = dig(self.read_message(timeout)[4:], 0x61, 0x30)
        assert dig(data, 0x02) == bytes([self.context])
        return elements(dig(data, 0xA0))[0]

    def close(self):
        self.stream.close()


class ServiceError(Exception):
    """Its arguments are the tag and the content of the PDU."""


class Client(Link):
    """Raises EOFError when the server closes the connection. Its contexts and selectors are not the usual ones."""

    def __init__(self, port_or_stream, password=None, pdu_size=65000, unit_exponent=13, source="127.0.0.1"):
        stream = TcpStream.connect(port_or_stream, source) if isinstance(port_or_stream, int) else port_or_stream
        super().__init__(stream, True, 7, 1 << unit_exponent)
        self.invoke_id, self.waiting, self.pdu_size = 0, [], pdu_size
        try:
            self.write_unit(h("11 E0 0000 002A 00 C001") + bytes([unit_exponent]) + h("C2020007 C1020009"))
        except OSError as error:
            raise EOFError from error
        assert self.read_unit()[:4] == h("11 D0 002A")
        secret = h("8A020480 8B03520301") + tlv(0xAC, tlv(0x80, password)) if password is not None else b""
        aarq = tlv(0x60, h("A107060528CA220203"), secret,
                   tlv(0xBE, tlv(0x28, h("020107"), tlv(0xA0, initiate(0xA8, pdu_size)))))
        contexts = h("300F 020105 060452010001 300406025101  3010 020107 060528CA220201 300406025101")
        connect = tlv(0x31, h("A003800101"), tlv(0xA2, h("820400000002"), tlv(0xA4, contexts), user_data(5, aarq)))
        self.write_message(session_item(0x0D, h("0506130100160102 14020002 34020003") + session_item(0xC1, connect)))
        accept = self.read_message()
        assert accept[0] == 0x0E and h("A203020100") in accept

    def receive(self, timeout=DEADLINE):
        tag, content = super().receive(timeout)
        assert len(content) + 2 <= self.pdu_size
        return tag, content

    def request(self, service):
        self.invoke_id += 1
        self.send(tlv(0xA0, integer(0x02, self.invoke_id), service))
        while (pdu := self.receive())[0] == 0xA3:
            self.waiting.append(pdu[1])
        if pdu[0] != 0xA1:
            raise ServiceError(*pdu)
        (_, invoke_id), (_, response) = elements(pdu[1])
        assert int.from_bytes(invoke_id, "big") == self.invoke_id
        return response

    def names(self, object_class, domain=None):
        """Every page of a name list."""
        pages, more = [], True
        while more:
            after = tlv(0x82, pages[-1][-1]) if pages else b""
            scope = tlv(0x81, domain) if domain else h("8000")
            response = self.request(tlv(0xA1, tlv(0xA0, integer(0x80, object_class)), tlv(0xA1, scope), after))
            pages.append([text.decode() for _, text in elements(dig(response, 0xA0))])
            more = dig(response, 0x81) != b"\0"
        return pages

    def type_of(self, variable):
        return dig(self.request(tlv(0xA6, tlv(0xA0, name(variable)))), 0xA2)

    def members(self, data_set):
        return read_variables(dig(self.request(tlv(0xAC, name(data_set))), 0xA1))

    def read(self, variable, alternate_access=""):
        access = tlv(0x30, tlv(0xA0, name(variable)), tlv(0xA5, h(alternate_access)) if alternate_access else b"")
        return decode(dig(self.request(tlv(0xA4, tlv(0xA1, tlv(0xA0, access)))), 0xA1))[0]

    def write(self, parent, **values):
        """Writes components of `parent` in one request. Gives None or the error code for each."""
        names = variables(f"{parent}${component}" for component in values)
        response = self.request(tlv(0xA5, tlv(0xA0, names), tlv(0xA0, *map(encode, values.values()))))
        return [content[0] if tag == 0x80 else None for tag, content in elements(response)]

    def report(self):
        """The names and values of the next information report."""
        return read_transfer(dig(self.waiting.pop(0) if self.waiting else self.receive()[1], 0xA0))


def structure_type(**components):
    return tlv(0xA2, tlv(0xA1, *(tlv(0x30, tlv(0x80, key), tlv(0xA1, kind)) for key, kind in components.items())))


def control_type(value_type, time_type=h("9100")):
    request = structure_type(ctlVal=value_type, origin=structure_type(orCat=h("850108"), orIdent=h("8901C0")),
                             ctlNum=h("860108"), T=time_type, Test=h("8300"), Check=h("8401FE"))
    return structure_type(SBO=h("8A01BF"), SBOw=request, Oper=request)


class Ied:
    """Answers one client after another, from tables that a test may change at any time."""

    def __init__(self, port, secure=None):
        self.data_sets = {}  # name: the names of the members
        self.values = {}  # name: what a read gives
        self.types = {}
        self.refused = set()  # variables that cannot be written
        self.unanswered = set()  # variables whose write gets no response
        self.reject_associations = False
        self.secure = secure  # accepts on the listener in place of plain TCP
        self.passwords, self.connections, self.link = [], 0, None
        self.accesses = queue.Queue()  # {variable: value} of each write, and the name of each SBO that is read
        self.listener = TcpListener(port)
        threading.Thread(target=self._run, daemon=True).start()

    def next_access(self):
        return self.accesses.get(timeout=DEADLINE)

    def drop(self):
        self.link.stream.socket.shutdown(socket.SHUT_RDWR)

    def inform(self, names, values):
        access = tlv(0xA1, name(names)) if isinstance(names, str) else tlv(0xA0, variables(names))
        self.link.send(tlv(0xA3, tlv(0xA0, access, tlv(0xA0, *map(encode, values)))))

    def report(self, report_id, size, members):
        """A report without optional fields; `members` maps indexes to values."""
        included = Bits("".join("01"[index in members] for index in range(size)))
        self.inform("RPT", [report_id, Bits("0" * 10), included, *(members[index] for index in sorted(members))])

    def _run(self):
        while True:
            try:
                stream = self.secure(self.listener) if self.secure else self.listener.accept(None)
                self.link = Link(stream, False, 3, 1024)
                self._associate()
                while True:
                    (_, invoke_id), request = elements(self.link.receive(None)[1])
                    self._answer(invoke_id, *request)
            except (EOFError, OSError):
                self.connections += 1

    def _associate(self):
        assert self.link.read_unit()[1] == 0xE0
        self.link.write_unit(h("09 D0 0001 0001 00 C0010A"))
        connect = self.link.read_message()
        marker = h("8A020480 8B03520301 AC")
        at = connect.find(marker) + len(marker)
        self.passwords.append(connect[at + 3:at + 1 + connect[at]].decode() if marker in connect else None)
        result = "A203020101 A305A10302010D" if self.reject_associations else "A203020100 A305A103020100"
        aare = tlv(0x61, h("A107060528CA220203" + result),
                   tlv(0xBE, tlv(0x28, h("020103"), tlv(0xA0, initiate(0xA9, 65000)))))
        accept = tlv(0x31, h("A003800101"), tlv(0xA2, tlv(0xA5, h("300780010081025101") * 2), user_data(1, aare)))
        self.link.write_message(session_item(0x0E, h("0506130100160102 14020002") + session_item(0xC1, accept)))

    def _answer(self, invoke_id, service, request):
        written = {}
        try:
            if service == 0xAC:
                response = h("800100") + tlv(0xA1, variables(self.data_sets[read_name(request)]))
            elif service == 0xA6:
                response = h("800100") + tlv(0xA2, self.types[read_name(dig(request, 0xA0))])
            elif service == 0xA4:
                response = tlv(0xA1, *map(encode, self._read(*elements(dig(request, 0xA1))[0])))
            else:
                written = dict(zip(*read_transfer(request)))
                response = b"".join(h("800103" if variable in self.refused else "8100") for variable in written)
        except KeyError:
            return self.link.send(tlv(0xA2, tlv(0x80, invoke_id), h("A205 A003 870102")))
        if not self.unanswered & set(written):
            self.link.send(tlv(0xA1, tlv(0x02, invoke_id), tlv(service, response)))
        if written:
            self.accesses.put(written)

    def _read(self, tag, access):
        if tag == 0xA1:
            return [False for _ in self.data_sets[read_name(access)]]
        variable, = read_variables(access)
        if variable.endswith("$SBO"):
            self.accesses.put(variable)
        return [self.values.get(variable, Error(10))]
