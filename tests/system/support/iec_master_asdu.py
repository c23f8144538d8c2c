"""ASDUs as the simulated control centres build and read them, and the signals of a publisher's configuration."""

import datetime
import struct
from dataclasses import dataclass

from support.codec import octets

# The octets of one element, by type.
LENGTHS = {1: 1, 2: 4, 3: 1, 5: 2, 7: 5, 9: 3, 11: 3, 13: 5, 14: 8, 15: 5, 21: 2, 30: 8, 31: 8, 32: 9, 33: 12, 34: 10,
           35: 10, 36: 12, 37: 12, 45: 1, 46: 1, 47: 1, 48: 3, 49: 3, 50: 5, 51: 4, 58: 8, 59: 8, 60: 8, 61: 10, 62: 10,
           63: 12, 64: 11, 100: 1, 101: 1, 103: 7, 106: 2}


def signal(ioa, kind, topic, ca=1, **more):
    """Values and answers come on `topic`; iec104-publisher sends commands on `topic`/cmd."""
    return {"enable": True, "common_address": ca, "info_address": ioa, "data_type": kind, "gi": True,
            "input_topic": topic, "output_topic": f"{topic}/cmd"} | more


def cp56(ms):
    """A seven-octet time tag, in UTC."""
    t = datetime.datetime.utcfromtimestamp(ms // 1000)
    return struct.pack("<HBBBBB", t.second * 1000 + ms % 1000, t.minute, t.hour, t.isoweekday() << 5 | t.day, t.month,
                       t.year - 2000)


# Times and what tshark reads of their seven-octet tags (year, day of week, day, month, invalid), in UTC: the year octet
# holds 2000 to 2099, and a time outside them goes out marked invalid.
CP56_FIELDS = [f"iec60870_asdu.cp56time.{name}" for name in ("year", "dow", "day", "month", "iv")]
CENTURY_EDGES = [(946684800000, ("0", "6", "1", "1", "0")), (978220800000, ("0", "7", "31", "12", "0")),
                 (4102444799999, ("99", "4", "31", "12", "0")), (61000, ("70", "4", "1", "1", "1")),
                 (4102444800000, ("0", "5", "1", "1", "1"))]


def value_of(kind, element):
    if kind in (13, 14, 36, 50, 63):
        return struct.unpack_from("<f", element)[0]
    if kind in (9, 11, 21, 34, 35, 48, 49, 61, 62):
        return struct.unpack_from("<h", element)[0]
    if kind in (7, 15, 33, 37, 51, 64):
        return struct.unpack_from("<i", element)[0]
    return element[0] & {1: 1, 2: 1, 30: 1, 45: 1, 58: 1, 5: 0x7F, 32: 0x7F, 100: 0xFF}.get(kind, 3)


@dataclass
class Asdu:
    type: int
    cause: int
    negative: bool
    originator: int
    ca: int
    objects: list  # of (address, element)

    @property
    def values(self):
        return [(ioa, value_of(self.type, element)) for ioa, element in self.objects]

    @property
    def head(self):
        return self.type, self.cause, self.negative


@dataclass
class Sizes:
    cot: int
    ca: int
    ioa: int

    def build(self, kind, objects, cause=6, ca=1, originator=0):
        """`objects` are (address, element); an element is bytes or hexadecimal text. P/N and T are part of `cause`."""
        data = bytes([kind, len(objects), cause]) + originator.to_bytes(self.cot - 1, "little")
        data += ca.to_bytes(self.ca, "little")
        for ioa, element in objects:
            data += ioa.to_bytes(self.ioa, "little") + octets(element)
        return data

    def parse(self, data):
        def number(start, size):
            return int.from_bytes(data[start:start + size], "little")

        first, step = 2 + self.cot + self.ca, self.ioa + LENGTHS[data[0]]
        assert len(data) == first + data[1] * step, f"not {data[1]} whole objects: {data.hex(' ')}"
        objects = [(number(at, self.ioa), data[at + self.ioa:at + step]) for at in range(first, len(data), step)]
        return Asdu(data[0], data[2] & 0x3F, bool(data[2] & 0x40), number(3, self.cot - 1),
                    number(2 + self.cot, self.ca), objects)


class ControlCentre:
    """What a master does alike on both protocols. A subclass has `sizes`, `send_asdu` and `receive`."""

    def send(self, kind, ioa, element, **header):
        return self.send_asdu(self.sizes.build(kind, [(ioa, element)], **header))

    def interrogate(self, ca=1):
        """Returns the ASDUs between the confirmation and the termination."""
        self.send(100, 0, "14", ca=ca)
        while (first := self.receive()).type != 100:
            pass
        assert first.head == (100, 7, False)
        data = []
        while (asdu := self.receive()).head != (100, 10, False):
            data.append(asdu)
        return data

    def values(self, count):
        """The next (address, value) pairs, until there are that many."""
        pairs = []
        while len(pairs) < count:
            pairs += self.receive().values
        return pairs
