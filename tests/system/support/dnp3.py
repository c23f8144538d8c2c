"""A DNP3 peer that does the link and transport layers; the tests write the application fragments byte by byte."""

import struct
import subprocess

from support import tracker, tshark
from support.codec import reflected_crc

PORT = 20000
CLASSES_1230 = "3C0206 3C0306 3C0406 3C0106"


def crc(data):
    return struct.pack("<H", reflected_crc(data, 0xA6BC, 0) ^ 0xFFFF)


def frame(control, destination, source, data=b""):
    blocks = [struct.pack("<BBBBHH", 5, 0x64, 5 + len(data), control, destination, source)]
    blocks += [data[start:start + 16] for start in range(0, len(data), 16)]
    return b"".join(block + crc(block) for block in blocks)


def point(name, signal_type, index, **keys):
    """A signal on the topics NAME/in and NAME/out."""
    return {"name": name, "signal_alias": name, "enable": True, "index": index, "signal_type": signal_type,
            "input_topic": f"{name}/in", "output_topic": f"{name}/out", **keys}


def status_point(text):
    return {"todo": text, "enable": True, "input_topic": "unused", "output_topic": text}


def master(signals, **keys):
    return {"enable": True, "master_name": "m", "alias": "m", "source_address": 1, "destination_address": 10,
            "poll_timeout_ms": 30000, "signals": signals, **keys}


def outstation(signals, **keys):
    return {"enable": True, "slave_name": "o", "alias": "o", "source_address": 10, "destination_address": 1,
            "timeout_ms": 30000, "signals": signals, **keys}


def tcp_link(**keys):
    return {"enable": True, "transport_type": "tcp", "bind": "127.0.0.1", "host": "127.0.0.1", "port": PORT, **keys}


def serial_link(port, **keys):
    return {"enable": True, "mode": "serial", "device": port.path, "parity": "none", **keys}


def tls_keys(identity, ca):
    return {"transport_type": "tls", "local_cert_name": identity.certificate_file.name,
            "local_keyfile_name": identity.key_file.name, "ca_cert_name": ca.certificate_file.name}


def tracked_hosts(name):
    return tracker.hosts(name)


def captured(path):
    """The (from_master, bytes) of a recorded TCP conversation."""
    rows = subprocess.run(["tshark", "-r", path, "-Y", "tcp.len>0", "-T", "fields", "-e", "tcp.dstport", "-e", "tcp.payload"],
                          capture_output=True, text=True, check=True).stdout.splitlines()
    return [(port == str(PORT), bytes.fromhex(data)) for port, data in map(str.split, rows)]


class Peer:
    """Master 1, or an outstation. `address` is that of the outstation it is, or talks to."""

    def __init__(self, stream, is_master, address=10):
        self.stream, self.is_master, self.address = stream, is_master, address
        self.conversation = []
        self.sequence = 15
        self._segments = 0

    def _frame(self, control, data=b""):
        ends = (self.address, 1) if self.is_master else (1, self.address)
        wire = frame(control | self.is_master << 7, *ends, data)
        self.conversation.append((self.is_master, wire))
        self.stream.write(wire)

    def send(self, fragment):
        fragment = bytes.fromhex(fragment)
        for start in range(0, len(fragment), 249):
            header = (start == 0) << 6 | (start + 249 >= len(fragment)) << 7 | self._segments % 64
            self._segments += 1
            self._frame(0x44, bytes([header]) + fragment[start:start + 249])

    def read_frame(self):
        """The control byte without DIR, and the data. `address` follows the outstation that the frame is about."""
        wire = self.stream.read(10)
        length, control, destination, source = struct.unpack("<BBHH", wire[2:8])
        data = b""
        while len(data) < length - 5:
            block = self.stream.read(min(16, length - 5 - len(data)) + 2)
            wire, data = wire + block, data + block[:-2]
        assert wire == frame(control, destination, source, data) and control >> 7 != self.is_master
        self.conversation.append((not self.is_master, wire))
        self.address = source if self.is_master else destination
        return control & 0x7F, data

    def receive(self):
        """The next fragment. Link status requests are answered on the way."""
        fragment = b""
        while True:
            control, data = self.read_frame()
            if control == 0x49:
                self.link_status()
                continue
            assert control == 0x44 and bool(data[0] & 0x40) == (not fragment)
            fragment += data[1:]
            if data[0] & 0x80:
                return fragment

    def link_status(self):
        self._frame(0x0B)

    def expect(self, body):
        """The next fragment must be this, after its control byte, which is returned."""
        fragment = self.receive()
        assert fragment[1:].hex(" ") == bytes.fromhex(body).hex(" ")
        return fragment[0]

    def serve(self, request, answer="0000"):
        """As an outstation: awaits the request and answers with indications and objects."""
        self.send(f"{0xC0 | self.expect(request) & 15:02x} 81 {answer}")

    def request(self, body):
        self.sequence = (self.sequence + 1) % 16
        self.send(f"{0xC0 | self.sequence:02x} {body}")

    def ask(self, request, answer):
        """As a master: the answer must have these indications and objects. It is confirmed if it asks for that."""
        self.request(request)
        control = self.expect("81" + answer)
        assert control & 0xDF == 0xC0 | self.sequence
        self.confirm(control)

    def confirm(self, control):
        if control & 0x20:
            self.send(f"{0xC0 | control & 0x1F:02x} 00")

    def decoded(self, *names, where="dnp3"):
        return tshark.fields(self.conversation, PORT, [f"dnp3.{name}" for name in names], where)

    def assert_well_formed(self):
        tshark.assert_well_formed(self.conversation, PORT, "dnp3")
        assert not self.decoded("ctl", where="dnp3.hdr.CRC.incorrect or dnp3.data_chunk.CRC.incorrect")
