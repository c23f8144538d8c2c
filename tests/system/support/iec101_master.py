"""An IEC 60870-5-101 control centre on an unbalanced line, and a configuration of iec101-publisher for it.

    line = serial_port()
    programs.start("iec101-publisher", config(line.path, [signal(1001, 13, "dev/p")]))
    master = Iec101Master(line).reset()
    assert master.values(1) == [(1001, 12.5)]
"""

from support import DEADLINE, wait_for
from support.iec_master_asdu import ControlCentre, Sizes

ACK = b"\xE5"


def config(device, signals, **more):
    return {"enable": True, "alias": "cc1", "protocol": "iec101", "device": device, "baudrate": 9600, "databits": 8,
            "stopbits": 1, "parity": "none", "flowcontrol": "none", "cache_key": "events/s1", "cache_size": 1000,
            "link_address": 1, "link_size": 1, "asdu_size": 1, "cot_size": 1, "ioa_size": 2, "time_sync": True,
            "message_size": 255, "respond_delay": 0, "signals": signals} | more


class Iec101Master(ControlCentre):
    """`acd` is the access demand of the last answer, `conversation` what passed, for tshark."""

    def __init__(self, line, address=1, link_size=1, sizes=Sizes(1, 1, 2)):
        self.line, self.sizes = line, sizes
        self.address = address.to_bytes(link_size, "little")
        self.fcb = self.acd = False
        self.conversation = []

    def write(self, function, asdu=None, counted=False):
        """A counted frame has FCV set and the next FCB."""
        self.fcb ^= counted
        body = bytes([0x40 | (0x10 | self.fcb << 5 if counted else 0) | function]) + self.address + (asdu or b"")
        head = b"\x10" if asdu is None else bytes([0x68, len(body), len(body), 0x68])
        self.conversation.append((True, frame := head + body + bytes([sum(body) % 256, 0x16])))
        self.line.write(frame)

    def answer(self):
        frame, body = self.line.read(1), b"\0"
        if frame != ACK:
            frame += self.line.read(3 if frame == b"\x68" else 0)
            rest = self.line.read(2 + (frame[1] if len(frame) > 1 else 1 + len(self.address)))
            frame, body = frame + rest, rest[:-2]
            assert rest[-2:] == bytes([sum(body) % 256, 0x16]) and body[1:].startswith(self.address), frame.hex(" ")
        self.acd = bool(body[0] & 0x20)
        self.conversation.append((False, frame))
        return frame

    def exchange(self, function, asdu=None, counted=False):
        self.write(function, asdu, counted)
        return self.answer()

    def reset(self):
        self.exchange(0)
        self.fcb = False
        return self

    def send_asdu(self, asdu):
        return self.exchange(3, asdu, counted=True)

    def poll(self, data_class=2):
        """One request. Returns its ASDU, or None."""
        frame = self.exchange(9 + data_class, counted=True)
        return self.sizes.parse(frame[5 + len(self.address):-2]) if frame[0] == 0x68 else None

    def receive(self, timeout=DEADLINE):
        """Polls, class 1 on demand, until an ASDU comes."""
        return wait_for(lambda: self.poll(1 if self.acd else 2), "an ASDU", timeout)
