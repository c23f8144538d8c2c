"""A link between a program and its peer that a test can cut in the middle of a frame, or fill with noise.

The noisy cables misbehave at random for as long as a soak lasts, from a seed that replays what they did.
"""

import collections
import contextlib
import random
import socket
import struct
import termios
import threading
import time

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
        aborted = self._carry_both(peer, program)
        with self._lock:
            self._streams -= {client, server}
            for end in (client, server):
                self._abort(end) if aborted else end.close()
                end.fd = -1

    def _carry_both(self, peer, program):
        """Until either end closes. Returns whether the connection ends with a reset."""
        back = threading.Thread(target=self._carry_to_end, args=(peer, program, True), daemon=True)
        back.start()
        self._carry_to_end(program, peer, False)
        back.join()
        return False

    @staticmethod
    def _abort(end):
        """Closes with a reset rather than an orderly end."""
        with contextlib.suppress(OSError):
            end.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        end.socket.close()

    def _carry_to_end(self, source, sink, towards_program):
        self._carry(source, sink, towards_program)
        self._shut(source)
        self._shut(sink)


class Noise:
    """Seeded faults on the bytes of a line, in both directions, each byte hit at `rate`.

    A hit flips a bit, drops the byte, sends it twice, splits the write there, or waits up to `gap` seconds before
    it (the character time-out of the line: a receiver must still take the frame). Each direction draws from a
    random stream of its own, so the same seed spoils the same bytes of the same conversation again. `log` holds
    (seconds, towards_program, byte number, fault, place) for each hit, the place being (byte, bytes) in the piece that
    one end wrote at once, which is one frame of most peers. `calm()` stops the noise.
    """

    KINDS = ("flip", "drop", "double", "split", "gap")

    def __init__(self, seed, rate, gap=0.0, kinds=KINDS):
        self.seed, self.rate, self.gap, self.kinds = seed, rate, gap, [kind for kind in kinds if gap or kind != "gap"]
        self.log, self.bytes_carried, self.on = [], {True: 0, False: 0}, True
        self._random = {towards: random.Random(f"{seed}/{towards}") for towards in (True, False)}
        self._start = time.monotonic()

    def calm(self):
        self.on = False

    def hit(self, towards_program, kind, position=None, place=None):
        position = self.bytes_carried[towards_program] if position is None else position
        self.log.append((round(time.monotonic() - self._start, 3), towards_program, position, kind, place))

    def draw(self, key):
        """A Random of its own for other faults, such as those of a connection."""
        return self._random.setdefault(key, random.Random(f"{self.seed}/{key}"))

    def spoil(self, data, towards_program):
        """The pieces to write in turn, each with the pause before it."""
        if not self.on or not self.rate:
            self.bytes_carried[towards_program] += len(data)
            return [(0.0, data)]
        draw, pieces, piece = self._random[towards_program], [], bytearray()
        pause = 0.0
        for at, byte in enumerate(data):
            if draw.random() < self.rate:
                kind = draw.choice(self.kinds)
                self.hit(towards_program, kind, place=(at, len(data)))
                if kind == "flip":
                    byte ^= 1 << draw.randrange(8)
                elif kind == "drop":
                    byte = None
                elif kind == "double":
                    piece.append(byte)
                else:
                    pieces.append((pause, bytes(piece)))
                    piece, pause = bytearray(), draw.uniform(0, self.gap) if kind == "gap" else 0.0005
            if byte is not None:
                piece.append(byte)
            self.bytes_carried[towards_program] += 1
        pieces.append((pause, bytes(piece)))
        return [(pause, piece) for pause, piece in pieces if piece or pause]

    def summary(self, last=400):
        """For a failure message: how to replay it, and what was done, with each byte's place in its piece."""
        counts = collections.Counter(kind for *_, kind, _ in self.log)
        rows = "\n".join(f"  {seconds:9.3f} s {'to program' if towards else 'to peer   '} byte {position}"
                         f"{f' ({place[0]} of {place[1]})' if place else ''}: {kind}"
                         for seconds, towards, position, kind, place in self.log[-last:])
        return (f"noise seed {self.seed}, rate {self.rate}: {dict(counts)} over {self.bytes_carried} bytes "
                f"(to program, to peer)\n{rows}")


class NoisyLine:
    """What a noisy cable does between reading a piece and writing it on. With `foreign`, the share of pieces to the
    program after which a byte of no frame follows on the idle line, as a device elsewhere on the bus may send one."""

    foreign = 0.0

    def _carry(self, source, sink, towards_program):
        with contextlib.suppress(EOFError, OSError):
            while True:
                data = source.read_some(timeout=None)
                if self.down:
                    continue
                for pause, piece in self.noise.spoil(data, towards_program):
                    if pause:
                        time.sleep(pause)
                    with self._lock:
                        if not self.down:
                            sink.write(piece)
                if towards_program and self.foreign and self.noise.on:
                    self._stray(sink)

    def _stray(self, sink):
        draw = self.noise.draw("foreign")
        if draw.random() >= self.foreign:
            return
        time.sleep(draw.uniform(0.001, 0.003))
        with self._lock:
            if not self.down:
                self.noise.hit(True, "foreign")
                sink.write(bytes([draw.randrange(256)]))


class NoisySerialCable(NoisyLine, SerialCable):
    def __init__(self, path, noise, foreign=0.0):
        self.noise, self.foreign = noise, foreign
        super().__init__(path)


class NoisyTcpCable(NoisyLine, TcpCable):
    """Also closes connections as soon as they are accepted, resets them in mid-frame, and stalls them.

    `flaps` is the share of connections closed at once, `resets` and `stalls` the rates per byte carried; a stall
    holds the bytes of its direction for up to `stall` seconds, so that an answer given at once may come late. What is not noise on a TCP link (the bytes
    themselves) stays at the rate of `noise`, which may be 0 where the protocol has no check of its own.
    """

    def __init__(self, server_port, program_is_server, noise, flaps=0.0, resets=0.0, stalls=0.0, stall=1.0):
        self.noise, self.flaps, self.resets, self.stalls, self.stall = noise, flaps, resets, stalls, stall
        self._stalled_until = {True: 0.0, False: 0.0}
        super().__init__(server_port, program_is_server)

    def _connect(self, client):
        with self._lock:
            flap = self.noise.on and self.noise.draw("connections").random() < self.flaps
        if flap:
            self.noise.hit(True, "flap")
            return self._abort(client)
        super()._connect(client)

    def _carry_both(self, peer, program):
        reset = threading.Event()
        back = threading.Thread(target=self._carry_until_fault, args=(peer, program, True, reset), daemon=True)
        back.start()
        self._carry_until_fault(program, peer, False, reset)
        back.join()
        return reset.is_set()

    def _carry_until_fault(self, source, sink, towards_program, reset):
        with contextlib.suppress(EOFError, OSError):
            while True:
                data = source.read_some(timeout=None)
                for pause, piece in self._faults(data, towards_program):
                    time.sleep(max(pause, self._stalled_until[towards_program] - time.monotonic(), 0))
                    if piece is None:
                        self.noise.hit(towards_program, "reset")
                        reset.set()
                        break
                    with self._lock:
                        if self.down:
                            break
                        sink.write(piece)
                else:
                    continue
                break
        if reset.is_set():  # wakes the other direction without a FIN, so that the close sends only the reset
            for end in (source, sink):
                with contextlib.suppress(OSError):
                    end.socket.shutdown(socket.SHUT_RD)
        else:
            self._shut(source)
            self._shut(sink)

    def _faults(self, data, towards_program):
        """The noise of the bytes, then perhaps a reset or a stall somewhere in the piece."""
        pieces = self.noise.spoil(data, towards_program)
        if not self.noise.on:
            return pieces
        with self._lock:
            draw, chance = self.noise.draw(("connections", towards_program)), 1 - (1 - self.resets - self.stalls) ** len(data)
            if draw.random() >= chance:
                return pieces
            pause, piece = pieces[-1]
            cut, reset = draw.randrange(len(piece) + 1), draw.random() < self.resets / (self.resets + self.stalls)
            if reset:
                return pieces[:-1] + [(pause, piece[:cut]), (0.0, None)]
            self.noise.hit(towards_program, "stall")
            self._stalled_until[towards_program] = time.monotonic() + draw.uniform(0, self.stall)
            return pieces[:-1] + [(pause, piece[:cut]), (0.0, piece[cut:])]
