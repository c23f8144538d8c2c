"""Byte streams as the simulated peers see them: pseudo-terminals and TCP."""

import os
import select
import socket
import threading
import time
import tty

from support import DEADLINE
from support.codec import octets


class Stream:
    """One end of a line. Frames may be given as bytes or as hexadecimal text."""

    def __init__(self, fd):
        self.fd = fd

    def write(self, data):
        data = memoryview(octets(data))
        while data:
            data = data[os.write(self.fd, data):]

    def readable(self, timeout):
        return bool(select.select([self.fd], [], [], timeout)[0])

    def read_some(self, limit=65536, timeout=DEADLINE):
        """At least one byte. Raises TimeoutError, or EOFError when the other end has closed. None waits for ever."""
        if not self.readable(timeout):
            raise TimeoutError(f"no byte within {timeout} s")
        try:
            data = os.read(self.fd, limit)
        except OSError:
            data = b""
        if not data:
            raise EOFError("the other end has closed")
        return data

    def read(self, count, timeout=DEADLINE):
        data = b""
        while len(data) < count:
            data += self.read_some(count - len(data), timeout)
        return data

    def read_until(self, ending, timeout=DEADLINE):
        data = b""
        while not data.endswith(ending):
            data += self.read(1, timeout)
        return data

    def expect(self, data):
        data = octets(data)
        assert (got := self.read(len(data))) == data, f"expected {data.hex(' ')}, got {got.hex(' ')}"

    def wait_closed(self):
        """Waits for the other end to close, and returns what it sent before."""
        data = b""
        try:
            while True:
                data += self.read_some()
        except EOFError:
            return data


class SerialPort(Stream):
    """A pseudo-terminal: the program opens `path`, the test holds the far end of the cable. Use 8N1."""

    def __init__(self, path):
        master, self.terminal = os.openpty()  # kept open, or the far end would fail whenever the program closes
        tty.setraw(self.terminal)
        super().__init__(master)
        self.path = path
        os.symlink(os.ttyname(self.terminal), path)

    def unplug(self):
        os.unlink(self.path)
        os.close(self.fd)
        os.close(self.terminal)


def null_modem(a, b):
    """Joins two SerialPorts, for a peer that must itself open a serial device."""
    def carry(source, sink):
        try:
            while True:
                sink.write(source.read_some(timeout=None))
        except (EOFError, OSError):
            pass
    for ends in ((a, b), (b, a)):
        threading.Thread(target=carry, args=ends, daemon=True).start()


class TcpStream(Stream):
    def __init__(self, connection):
        connection.settimeout(None)
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        super().__init__(connection.fileno())
        self.socket = connection

    @classmethod
    def connect(cls, port, source="127.0.0.1"):
        """Connects to the loopback address, trying until something listens."""
        end = time.monotonic() + DEADLINE
        while True:
            try:
                return cls(socket.create_connection(("127.0.0.1", port), DEADLINE, (source, 0)))
            except ConnectionRefusedError:
                if time.monotonic() > end:
                    raise
                time.sleep(0.02)

    def close(self):
        try:
            self.socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.socket.close()


class TcpListener:
    def __init__(self, port, address="127.0.0.1"):
        self.socket = socket.create_server((address, port))

    def accept(self, timeout=DEADLINE):
        self.socket.settimeout(timeout)
        return TcpStream(self.socket.accept()[0])

    def close(self):
        self.socket.close()
