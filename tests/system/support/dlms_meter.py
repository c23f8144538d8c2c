"""A DLMS/COSEM meter at server address 1, written from the bytes of the standard. It forces segments and blocks."""

import hashlib
import struct
import threading

from support.codec import reflected_crc
from support.wire import TcpListener

CHALLENGE, TITLE = b"P6wRJ21F", b"MMM00001"
NOTIFICATION = bytes.fromhex("0F 00000001 00 12 002A")


def crc(data):
    return struct.pack("<H", reflected_crc(data, 0x8408, 0xFFFF) ^ 0xFFFF)


def hdlc(control, information=b"", more=False):
    size = 7 + (len(information) + 2 if information else 0)
    body = struct.pack(">HBBB", 0xA000 | more << 11 | size, 0x21, 0x03, control)
    body += crc(body)
    return b"\x7e" + (body + information + crc(body + information) if information else body) + b"\x7e"


def field(tag, content):
    return bytes([tag, len(content)]) + content


def length(count):
    """The A-XDR length: one byte below 128, else 0x81 or 0x82 and the count."""
    return bytes([count]) if count < 0x80 else b"\x81" + bytes([count]) if count < 0x100 else b"\x82" + struct.pack(">H", count)


def object_entry(short_name, class_id, name):
    """One element of an object list by short name: base name, class, version, logical name."""
    return b"\2\4\x10" + struct.pack(">H", short_name) + b"\x12" + struct.pack(">H", class_id) + b"\x11\0" + field(9, name)


class DlmsMeter:
    """`registers` maps a logical name to the encodings of its value and scaler. `silent` stops all answers.

    A value longer than `block_size` goes in blocks of that many bytes: 8 forces them on nearly every read, a real
    meter blocks at its PDU size, which its AARE announces. `data_objects` more Data objects lengthen its object list.
    With `lists` it announces multiple references and takes a read of several variables by short name.
    `objects` maps a logical name to the class and the encodings of its attributes from 2 on, for objects that are no
    register: by short name an attribute's address is its object's base name plus 8 for each attribute before it.
    """

    def __init__(self, registers, wrapper=False, password=b"", echo=False, block_size=8, pdu=0x400, data_objects=0,
                 lists=False, objects=None):
        self.wrapper, self.password, self.echo, self.lists = wrapper, password, echo, lists
        self.block_size, self.pdu = block_size, pdu
        self.silent = self.forge_proof = False
        self.associations = 0
        self.by_name, self.by_short_name, entries = {}, {}, []
        classes = [(text, 3, attributes) for text, attributes in registers.items()]
        classes += [(text, class_id, attributes) for text, (class_id, *attributes) in (objects or {}).items()]
        for number, (text, class_id, attributes) in enumerate(classes):
            name, base = bytes(map(int, text.split("."))), 0x9000 + 0x100 * number
            for index, data in enumerate(map(bytes.fromhex, attributes), 2):
                key = struct.pack(">H", class_id) + name + bytes([index])
                self.by_name[key] = self.by_short_name[base + 8 * (index - 1)] = data
            entries.append(object_entry(base, class_id, name))
        entries += [object_entry(0x4000 + 0x10 * n, 1, bytes([0, 0, 96, 1, n, 255])) for n in range(data_objects)]
        self.by_short_name[0xFA08] = b"\1" + length(len(entries)) + b"".join(entries)

    def serve(self, stream):
        threading.Thread(target=self._converse, args=(stream,), daemon=True).start()
        return self

    def listen(self, port=4059):
        def accept(listener):
            while True:
                self.serve(listener.accept(timeout=None))
        threading.Thread(target=accept, args=(TcpListener(port),), daemon=True).start()
        return self

    def _converse(self, stream):
        try:
            self._converse_wrapped(stream) if self.wrapper else self._converse_hdlc(stream)
        except (EOFError, OSError):
            pass

    def _converse_wrapped(self, stream):
        while True:
            stream.expect("0001 0010 0001")
            request = stream.read(int.from_bytes(stream.read(2), "big"))
            for apdu in () if self.silent else (NOTIFICATION, self._answer(request)):
                stream.write(struct.pack(">4H", 1, 1, 16, len(apdu)) + apdu)

    def _converse_hdlc(self, stream):
        sent, received, request, answer = 0, 0, b"", b""
        for frame in self._frames(stream):
            control = frame[5]
            if self.echo:
                stream.write(frame)
            if self.silent:
                continue
            if control in (0x93, 0x53):
                sent, received, request = 0, 0, b""
                stream.write(hdlc(0x73, bytes.fromhex("818006 050120 060128")))
                continue
            if control & 1 == 0:
                if control >> 1 & 7 != received:
                    continue
                assert len(frame) - 11 <= 0x28
                received, request = (received + 1) % 8, request + frame[8:-3]
                if frame[1] & 8:
                    stream.write(hdlc(received << 5 | 0x11))
                    continue
                request, answer = b"", b"\xe6\xe7\0" + self._answer(request[3:])
            stream.write(hdlc(received << 5 | 0x10 | sent << 1, answer[:32], len(answer) > 32))
            sent, answer = (sent + 1) % 8, answer[32:]

    @staticmethod
    def _frames(stream):
        """Each frame, which must be whole and addressed to this meter."""
        while True:
            head = stream.read(3, None)
            frame = head + stream.read(head[2] - 1)
            assert frame[3:5] == b"\x03\x21" and frame[-3:-1] == crc(frame[1:-3])
            yield frame

    def _answer(self, apdu):
        if apdu[0] == 0x60:
            return self._associate(apdu)
        if apdu[0] == 0x62:
            return bytes.fromhex("63 03 800100")
        if apdu.startswith(bytes.fromhex("C301C1 000F 0000280000FF 01 01 09")):
            return b"\xc7\1\xc1" + (b"\0\1\0" + proof if (proof := self._prove(apdu[15:])) else b"\3\0")
        if apdu.startswith(bytes.fromhex("05 01 04 FA58 01 09")):
            return b"\x0c\1" + (b"\0" + proof if (proof := self._prove(apdu[8:])) else b"\1\3")
        if apdu[:3] == b"\xc0\1\xc1":
            self._pending, self._block = self.by_name.get(apdu[3:12]), 0
            if not self._pending:
                return b"\xc4\1\xc1\1\4"
        elif apdu[:3] == b"\5\1\2":
            self._pending, self._whole, self._block = self.by_short_name[int.from_bytes(apdu[3:], "big")], b"\x0c\1\0", 0
        elif apdu[0] == 5 and apdu[2] == 2:
            # Several variables, each by its short name: whole, the response holds one choice of data for each; in
            # blocks, the raw data put together are those choices, one after the other.
            names = [int.from_bytes(apdu[3 + 3 * n:5 + 3 * n], "big") for n in range(apdu[1])]
            self._pending = b"".join(b"\0" + self.by_short_name[name] for name in names)
            self._whole, self._block = b"\x0c" + bytes([len(names)]), 0
        else:
            # The next block is asked for with the number of the last one received.
            assert int.from_bytes(apdu[3:], "big") == self._block
        # Whole, a value follows the choice "data"; in blocks, the raw data put together are the encoded value.
        logical = apdu[0] == 0xC0
        if self._block == 0 and len(self._pending) <= self.block_size:
            return (b"\xc4\1\xc1\0" if logical else self._whole) + self._pending
        size = self.block_size
        data, self._pending, self._block = self._pending[:size], self._pending[size:], self._block + 1
        head = (">3s?Ix", b"\xc4\2\xc1") if logical else (">3s?H", b"\x0c\1\2")
        return struct.pack(*head, not self._pending, self._block) + length(len(data)) + data

    def _associate(self, apdu):
        fields, rest = {}, apdu[2:]
        while rest:
            fields[rest[0]], rest = rest[2:2 + rest[1]], rest[2 + rest[1]:]
        self.associations += 1
        self._level = fields.get(0x8B, b"\0")[-1]
        self._challenge, self._title = fields.get(0xAC, b"")[2:], fields.get(0xA6, b"")[2:]
        refused = self._level < 2 and self._challenge != self.password
        body = field(0xA1, fields[0xA1]) + field(0xA2, bytes([2, 1, refused]))
        body += field(0xA3, bytes([0xA1, 3, 2, 1, 13 if refused else 14 if self._level > 1 else 0]))
        if self._level > 1:
            body += field(0xA4, field(4, TITLE)) + field(0xAA, field(0x80, CHALLENGE))
        services = bytes.fromhex("181210" if self.lists else "181010")
        return field(0x61, body + bytes.fromhex("BE10 040E 0800 06 5F1F0400") + services + struct.pack(">H", self.pdu) + b"\0\7")

    def _prove(self, proof):
        def digest(own_title, other_title, other_challenge, own_challenge):
            if self._level == 6:
                return hashlib.sha256(self.password + own_title + other_title + other_challenge + own_challenge).digest()
            return hashlib.new({3: "md5", 4: "sha1"}[self._level], other_challenge + self.password).digest()
        if proof == digest(self._title, TITLE, CHALLENGE, self._challenge):
            return field(9, proof if self.forge_proof else digest(TITLE, self._title, self._challenge, CHALLENGE))
