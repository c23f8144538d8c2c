"""Simulated inverters and loggers: they answer known requests with canned bytes. The checksums are worked out here,
bit by bit."""

import struct
import threading


def raw(data):
    return bytes.fromhex(data) if isinstance(data, str) else data


def _reflected_crc(data, polynomial, crc):
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = crc >> 1 ^ (polynomial if crc & 1 else 0)
    return crc


def x25(data):
    return _reflected_crc(data, 0x8408, 0xFFFF) ^ 0xFFFF


def with_x25(data, order="little"):
    return raw(data) + x25(raw(data)).to_bytes(2, order)


def flag_frame(content):
    """As SMA-NET and ComLynx send it."""
    return b"~" + with_x25(b"\xff\x03" + raw(content)).replace(b"}", b"}]").replace(b"~", b"}^") + b"~"


def delta_frame(body):
    return b"\x02" + raw(body) + _reflected_crc(raw(body), 0xA001, 0).to_bytes(2, "little") + b"\x03"


def diehl_frame(body):
    crc = 0xFFFF
    for byte in raw(body):
        crc ^= byte << 8
        for _ in range(8):
            crc = (crc << 1 ^ (0x1021 if crc & 0x8000 else 0)) & 0xFFFF
    return b"\x16\x10\x02" + raw(body).replace(b"\x10", b"\x10\x10") + b"\x10\x03" + (crc ^ 0xFFFF).to_bytes(2, "big")


def kostal_frame(data):
    data = raw(data) + bytes([-sum(raw(data)) & 0xFF])
    return b"".join(bytes([len(run) + 1]) + run for run in data.split(b"\0")) + b"\0"


def ginlong_frame(address, block):
    body = bytes([address, 0xA1, 0]) + block.ljust(50, b"\0")
    return b"\x7e" + body + bytes([sum(body[:-1]) & 0xFF])


def windlog_line(fields):
    return b"%s,!%d\r\n" % (fields, sum(fields) & 0xFF)


def sma_channel(index, channel_type, size_code, name, rest):
    return struct.pack(">BHBBH16s", index, channel_type, size_code, 0, 0, name) + rest


class Simulator:
    """Answers each request in `answers`, which may be changed at any time. Requests and replies are bytes or
    hexadecimal text; a reply may also be a function. Bytes before a known request are skipped."""

    def __init__(self, answers):
        self.answers = {raw(request): reply for request, reply in answers.items()}
        self.requests = []
        self.skipped = b""

    def __setitem__(self, request, reply):
        self.answers = self.answers | {raw(request): reply}

    def __getitem__(self, request):
        return self.answers[raw(request)]

    def serve(self, line):
        threading.Thread(target=self._converse, args=[line], daemon=True).start()
        return self

    def listen(self, listener):
        def accept():
            while True:
                connection = listener.accept(timeout=None)
                self._converse(connection)
                connection.close()
        threading.Thread(target=accept, daemon=True).start()
        return self

    def _converse(self, line):
        heard = b""
        try:
            while True:
                heard += line.read(1, timeout=None)
                if request := next((known for known in self.answers if heard.endswith(known)), None):
                    self.skipped, heard = heard[:-len(request)] or self.skipped, b""
                    self.requests.append(request)
                    reply = self.answers[request]
                    line.write(reply() if callable(reply) else reply)
        except (EOFError, OSError):
            pass
