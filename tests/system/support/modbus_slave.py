"""A Modbus slave: the framers, requests and data store of pymodbus, served on the sandbox's lines."""

import socket
import struct
import threading

from pymodbus.exceptions import ModbusException
from pymodbus.datastore import ModbusSequentialDataBlock, ModbusSlaveContext
from pymodbus.factory import ServerDecoder
from pymodbus.framer.ascii_framer import ModbusAsciiFramer
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.framer.socket_framer import ModbusSocketFramer

from support.wire import TcpListener

FRAMERS = {"tcp": ModbusSocketFramer, "rtu": ModbusRtuFramer, "ascii": ModbusAsciiFramer}


class ModbusSlave:
    """`coils`, `inputs`, `holding` and `input_registers` are lists by address; change them in place.

    `writes` holds (function, address, values) of each write request. While `silent` is set nothing is answered.
    """

    def __init__(self, unit=1, size=100):
        blocks = {name: ModbusSequentialDataBlock(0, [0] * size) for name in ("co", "di", "hr", "ir")}
        self.coils, self.inputs, self.holding, self.input_registers = (block.values for block in blocks.values())
        self.unit = unit
        self.writes = []
        self.silent = False
        self._context = ModbusSlaveContext(zero_mode=True, **blocks)
        self._listener = None
        self._connections = []

    def serve(self, stream, framing="rtu"):
        """Answers on a SerialPort or any other Stream."""
        threading.Thread(target=self._converse, args=(stream, framing), daemon=True).start()
        return self

    def listen(self, port=502, framing="tcp"):
        self._listener = TcpListener(port)
        threading.Thread(target=self._accept, args=(self._listener, framing), daemon=True).start()
        return self

    def stop(self):
        """Stops listening and drops the TCP connections. The values stay, and `listen` may be called again."""
        self._listener.socket.shutdown(socket.SHUT_RDWR)
        self._listener.close()
        for connection in list(self._connections):
            try:
                connection.socket.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def _accept(self, listener, framing):
        try:
            while True:
                self._connections.append(connection := listener.accept(timeout=None))
                self.serve(connection, framing)
        except OSError:
            pass

    def _converse(self, stream, framing):
        framer = FRAMERS[framing](ServerDecoder())

        def answer(request):
            if not self.silent and request.unit_id == self.unit:
                stream.write(framer.buildPacket(self._execute(request)))

        try:
            for data in (self._ascii_frames if framing == "ascii" else self._pieces)(stream):
                if framing == "ascii":  # one whole frame: nothing of an earlier one may stay
                    framer = FRAMERS[framing](ServerDecoder())
                try:
                    framer.processIncomingPacket(data, answer, unit=[self.unit], single=True)
                except (ValueError, IndexError, struct.error, ModbusException):  # a device ignores what it cannot read
                    framer.resetFrame()
        except (EOFError, OSError):
            if stream in self._connections:
                self._connections.remove(stream)
                stream.close()

    @staticmethod
    def _pieces(stream):
        while True:
            yield stream.read_some(timeout=None)

    @staticmethod
    def _ascii_frames(stream):
        """As a device hears ASCII: each ':' starts a frame afresh, and CR LF ends it. pymodbus alone keeps what
        came before a lost start or end, and hears nothing more."""
        heard = b""
        while True:
            heard += stream.read_some(timeout=None)
            *frames, heard = heard.split(b"\r\n")
            heard = heard[heard.rfind(b":"):] if b":" in heard else b""
            for frame in frames:
                if b":" in frame:
                    yield frame[frame.rfind(b":"):] + b"\r\n"

    def _execute(self, request):
        if request.function_code in (5, 6, 15, 16):
            values = request.values if request.function_code > 6 else [request.value]
            self.writes.append((request.function_code, request.address, list(map(int, values))))
        response = request.execute(self._context)
        response.transaction_id, response.unit_id = request.transaction_id, request.unit_id
        return response
