"""An IEC 60870-5-104 control centre, and configurations of iec104-publisher for it.

    programs.start("iec104-publisher", config(station([signal(1001, 13, "dev/p")])))
    master = Iec104Master().start()
    assert master.values(1) == [(1001, 12.5)]
"""

import struct

from support import DEADLINE
from support.iec_master_asdu import ControlCentre, Sizes
from support.wire import TcpStream

STARTDT, STARTDT_CON, STOPDT, STOPDT_CON, TESTFR, TESTFR_CON = (
    bytes([0x68, 4, function, 0, 0, 0]) for function in (0x07, 0x0B, 0x13, 0x23, 0x43, 0x83))


def station(signals, alias="cc1", **more):
    return {"enable": True, "alias": alias, "protocol": "iec104", "host": "127.0.0.1", "cache_key": f"events/{alias}",
            "cache_size": 1000, "rwt": 8, "swt": 12, "t1": 120, "t2": 100, "t3": 200, "asdu_size": 2, "cot_size": 2,
            "ioa_size": 3, "time_sync": False, "message_size": 255, "signals": signals} | more


def config(*stations, **more):
    return {"port": 2404, "bind_address": "127.0.0.1", "stations": stations} | more


class Iec104Master(ControlCentre):
    """Checks the N(S) of each I-frame, and acknowledges it at once while `acknowledging` is set.

    `conversation` is what passed, for tshark.
    """

    def __init__(self, stream=None, port=2404, source="127.0.0.1", acknowledging=True, sizes=Sizes(2, 2, 3)):
        self.stream = stream or TcpStream.connect(port, source)
        self.acknowledging, self.sizes = acknowledging, sizes
        self.sent = self.received = self.acknowledged = 0
        self.conversation = []

    def write(self, frame):
        self.conversation.append((True, frame))
        self.stream.write(frame)

    def raw_frame(self, timeout=DEADLINE):
        head = self.stream.read(2, timeout)
        assert head[0] == 0x68
        self.conversation.append((False, frame := head + self.stream.read(head[1])))
        return frame

    def frame(self, timeout=DEADLINE):
        """The next frame other than a test frame, which is answered."""
        while (frame := self.raw_frame(timeout)) == TESTFR:
            self.write(TESTFR_CON)
        if not frame[2] & 1:
            assert struct.unpack_from("<H", frame, 2)[0] >> 1 == self.received % 32768, frame.hex(" ")
            self.received += 1
            if self.acknowledging:
                self.acknowledge()
        return frame

    def receive(self, timeout=DEADLINE):
        """The next ASDU."""
        while (frame := self.frame(timeout))[2] & 1:
            pass
        return self.sizes.parse(frame[6:])

    def start(self):
        self.write(STARTDT)
        assert self.frame() == STARTDT_CON
        return self

    def acknowledge(self, count=None):
        """Up to that many frames in all; every one received when not given."""
        self.acknowledged = self.received if count is None else count
        self.write(struct.pack("<BBHH", 0x68, 4, 1, self.acknowledged % 32768 << 1))

    def i_frame(self, asdu):
        self.sent += 1
        numbers = ((self.sent - 1) % 32768 << 1, self.acknowledged % 32768 << 1)
        return struct.pack("<BBHH", 0x68, 4 + len(asdu), *numbers) + asdu

    def send_asdu(self, asdu):
        self.write(self.i_frame(asdu))

    def drain(self):
        """The ASDUs that come before the answer to a test frame."""
        self.write(TESTFR)
        frames = iter(self.frame, TESTFR_CON)
        return [self.sizes.parse(frame[6:]) for frame in frames if not frame[2] & 1]

    def close(self):
        self.stream.close()
