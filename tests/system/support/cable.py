"""A link between a program and its peer that a test can cut in the middle of a frame, or fill with noise."""

import contextlib
import socket
import termios
import threading

from support.wire import SerialPort, Stream, TcpListener, TcpStream


def in_background(function, *arguments):
    threading.Thread(target=function, args=arguments, daemon=True).start()


class Cable:
    """`cuts` counts the frames that were broken off."""

    def __init__(self):
        self.cuts, self.down = 0, False
        self.program_end = None
        self._planned = None
        self._lock = threading.RLock()

    def cut_in_mid_frame(self, towards_program, when=lambda: True, lasting=True):
        """Once when() is true, only half of the next frame in that direction arrives."""
        self._planned = towards_program, when, lasting

    def cut(self):
        self.down = True

    def mend(self):
        self.down = False

    def inject(self, data):
        with self._lock, contextlib.suppress(OSError):
            self.program_end.write(data)

    def _carry(self, source, sink, towards_program):
        with contextlib.suppress(EOFError, OSError):
            while True:
                data = source.read_some(timeout=None)
                with self._lock:
                    self._pass(data, sink, towards_program)

    def _pass(self, data, sink, towards_program):
        if self.down:
            return
        if not (self._planned and self._planned[0] == towards_program and self._planned[1]()):
            return sink.write(data)
        lasting, self._planned = self._planned[2], None
        sink.write(data[:len(data) // 2])
        self.cut()
        if not lasting:
            self.mend()
        self.cuts += 1


class SerialCable(Cable):
    """The program opens `path`, the peer uses `peer_end`."""

    def __init__(self, path):
        super().__init__()
        self.path, self.program_end = path, SerialPort(path)
        near, far = (Stream(end.detach()) for end in socket.socketpair())
        self.peer_end = far
        self.peer_end.path = path
        in_background(self._carry, near, self.program_end, True)
        in_background(self._carry, self.program_end, near, False)

    def forget(self):
        """A real port loses what arrives while it is closed; a pseudo-terminal would keep it."""
        termios.tcflush(self.program_end.terminal, termios.TCIFLUSH)


class TcpCable(Cable):
    """Listens on `port` and carries each connection to `server_port`. While it is cut, connections are refused."""

    def __init__(self, server_port, program_is_server):
        super().__init__()
        self.port, self.server_port = server_port + 1, server_port
        self._program_is_server, self._streams = program_is_server, set()
        self.mend()

    def cut(self):
        with self._lock:
            super().cut()
            for end in [self._listener, *self._streams]:
                self._shut(end)
            self._listener.close()

    def mend(self):
        super().mend()
        self._listener = TcpListener(self.port)
        in_background(self._accept, self._listener)

    @staticmethod
    def _shut(end):
        with contextlib.suppress(OSError):
            end.socket.shutdown(socket.SHUT_RDWR)

    def _accept(self, listener):
        with contextlib.suppress(OSError):
            while True:
                in_background(self._connect, listener.accept(timeout=None))

    def _connect(self, client):
        try:
            server = TcpStream(socket.create_connection(("127.0.0.1", self.server_port)))
        except OSError:
            return client.close()
        program, peer = (server, client) if self._program_is_server else (client, server)
        with self._lock:
            if self.down:
                self._shut(client)
            self._streams |= {client, server}
            self.program_end = program
        back = threading.Thread(target=self._carry_to_end, args=(peer, program, True), daemon=True)
        back.start()
        self._carry_to_end(program, peer, False)
        back.join()
        with self._lock:
            self._streams -= {client, server}
            for end in (client, server):
                end.close()
                end.fd = -1

    def _carry_to_end(self, source, sink, towards_program):
        self._carry(source, sink, towards_program)
        self._shut(source)
        self._shut(sink)
