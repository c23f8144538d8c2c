"""The sandbox's Redis server, a client that shares no code with the gateway, and the record text."""

import os
import queue
import socket
import subprocess
import threading
import time
from dataclasses import dataclass
from pathlib import Path

from support import DEADLINE, wait_for

SOCKET = "/var/run/redis/redis.sock"


@dataclass
class Record:
    text: str
    value: float
    time: int
    attributes: dict

    @classmethod
    def parse(cls, text):
        value, time, *fields = text.split(",") if "," in text else (text, "0")
        pairs = (field.partition("=") for field in fields)
        return cls(text, float(value), int(time), {key: rest.replace("\t", ",") for key, _, rest in pairs})

    @property
    def untimed(self):
        """The text without its time: "1.000000,cot=7"."""
        value, _, *fields = self.text.split(",")
        return ",".join([value, *fields])

    def __contains__(self, attribute):
        return attribute in self.attributes

    def __getitem__(self, attribute):
        return self.attributes[attribute]


class RedisError(Exception):
    pass


class Connection:
    def __init__(self, timeout=DEADLINE):
        self.socket = socket.socket(socket.AF_UNIX)
        self.socket.connect(SOCKET)
        self.socket.settimeout(timeout)
        self.file = self.socket.makefile("rb")

    def send(self, *commands):
        data = []
        for command in commands:
            words = [word if isinstance(word, bytes) else str(word).encode() for word in command]
            data += [b"*%d\r\n" % len(words)] + [b"$%d\r\n%s\r\n" % (len(word), word) for word in words]
        self.socket.sendall(b"".join(data))

    def receive(self):
        line = self.file.readline().decode(errors="replace")
        if not line:
            raise ConnectionError("Redis closed the connection")
        kind, header = line[0], line[1:-2]
        if kind == "-":
            raise RedisError(header)
        if kind in "+:":
            return header if kind == "+" else int(header)
        if int(header) < 0:
            return None
        if kind == "$":
            return self.file.read(int(header) + 2)[:-2].decode(errors="replace")
        return [self.receive() for _ in range(int(header))]


class Subscription:
    """Collects the messages of some channels, in the order in which Redis sent them. Names may be glob patterns."""

    def __init__(self, patterns):
        self.messages = queue.Queue()
        self.arrivals = None  # a list once timed(): (seconds since the epoch, channel, text) of each message
        connection = Connection(timeout=None)
        connection.send(("PSUBSCRIBE", *patterns))
        for _ in patterns:
            connection.receive()
        self.connection = connection
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        try:
            while reply := self.connection.receive():
                message = tuple(reply[2:]) if reply[0] == "pmessage" else None
                if message and self.arrivals is not None:
                    self.arrivals.append((time.time(), *message))
                self.messages.put(message)
        except OSError:
            pass

    def next_message(self, timeout=DEADLINE):
        """The next (channel, text)."""
        try:
            return self.messages.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"no message within {timeout} s") from None

    def next(self, timeout=DEADLINE):
        """The next message, as a record."""
        return Record.parse(self.next_message(timeout)[1])

    def until(self, condition, timeout=DEADLINE):
        """The first record for which the condition holds; those before it are dropped."""
        def attempt():
            while not self.messages.empty():
                if condition(record := self.next()):
                    return record
        return wait_for(attempt, "a matching record", timeout)

    def timed(self):
        """Keeps the time at which each message came, from now on, in `arrivals`."""
        self.arrivals = []
        return self

    def drain(self):
        """Every (channel, text) published up to now and not yet taken."""
        self.connection.send(("PING",))
        return list(iter(self.next_message, None))


class Redis:
    """Call it to run a command: redis("LLEN", key)."""

    def start(self):
        Path(SOCKET).parent.mkdir(parents=True, exist_ok=True)
        arguments = ["--unixsocket", SOCKET, "--bind", "127.0.0.1", "--port", "6379", "--save", "", "--dir", "/run"]
        self.server = subprocess.Popen(["redis-server", *arguments], stdout=subprocess.DEVNULL)
        self.connection = wait_for(self._connect, "Redis")

    @staticmethod
    def _connect():
        try:
            return Connection()
        except OSError:
            return None

    def stop(self):
        self.server.kill()
        self.server.wait()

    def restart(self):
        self.stop()
        self.start()

    def __call__(self, *command):
        return self.pipeline([command])[0]

    def pipeline(self, commands):
        self.connection.send(*commands)
        return [self.connection.receive() for _ in commands]

    def publish(self, channel, text):
        return self("PUBLISH", channel, text)

    def store(self, topic, text):
        """Writes a data point as a collector does."""
        self.pipeline([("LPUSH", topic, text), ("LTRIM", topic, 0, 0), ("PUBLISH", topic, text)])

    def newest(self, topic):
        text = self("LINDEX", topic, 0)
        return text and Record.parse(text)

    def wait_record(self, topic, condition=lambda record: True, timeout=DEADLINE):
        """Waits until the newest record of the topic's list meets the condition."""
        def attempt():
            record = self.newest(topic)
            return record if record and condition(record) else None
        try:
            return wait_for(attempt, f"a record in {topic}", timeout)
        except AssertionError as error:
            raise AssertionError(f"{error}; its newest is {self('LINDEX', topic, 0)}") from None

    def subscribe(self, *patterns):
        return Subscription(patterns)

    def calls(self, command):
        """How often the server has run a command, by its lower-case name, since it started."""
        stats = self("INFO", "commandstats").partition(f"cmdstat_{command}:calls=")[2]
        return int(stats.partition(",")[0] or 0)

    def wait_subscribed(self, channel, count=1):
        """Waits until programs listen on the channel; the test's own subscriptions do not count."""
        wait_for(lambda: self("PUBSUB", "NUMSUB", channel)[1] >= count, f"a subscriber of {channel}")

    def hold_subscribe(self, channel):
        """Keeps the programs' first SUBSCRIBE of the channel from Redis until release(); use it in a with block."""
        return SubscribeGate(channel)

    def round_trips_per_second(self):
        """The yardstick of the benchmarks: unpipelined LPUSH round trips of one client."""
        command = ["redis-benchmark", "-s", SOCKET, "-c", "1", "-t", "lpush", "-n", "30000", "--csv"]
        row = subprocess.run(command, capture_output=True, text=True, check=True).stdout.splitlines()[-1]
        self("DEL", "mylist")
        return float(row.split(",")[1].strip('"'))


class SubscribeGate:
    """Stands between the programs and Redis on the unix socket, and holds back the first SUBSCRIBE of one channel.

    While it is held, a change stored and announced reaches no program: one that read its stored values before it
    subscribed keeps the older value, one that subscribes first finds the change when it reads. Connections made before
    the gate, such as the test's own, go to Redis directly.
    """

    BEHIND = "/run/redis-behind-gate.sock"

    def __init__(self, channel):
        self.channel = channel.encode()
        self.held = threading.Event()
        self._released = threading.Event()
        os.rename(SOCKET, self.BEHIND)
        self._listener = socket.socket(socket.AF_UNIX)
        self._listener.bind(SOCKET)
        self._listener.listen()
        threading.Thread(target=self._accept, daemon=True).start()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.release()
        # One rename puts Redis back in the gate's place: a program that connects meanwhile finds one or the other.
        os.rename(self.BEHIND, SOCKET)
        self._listener.close()

    def wait_held(self, timeout=DEADLINE):
        """Waits until a program has sent the SUBSCRIBE that is held."""
        assert self.held.wait(timeout), f"no SUBSCRIBE of {self.channel.decode()} within {timeout} s"

    def release(self):
        self._released.set()

    def _accept(self):
        while True:
            try:
                program, _ = self._listener.accept()
            except OSError:
                return
            server = socket.socket(socket.AF_UNIX)
            server.connect(self.BEHIND)
            threading.Thread(target=self._copy, args=(server, program), daemon=True).start()
            threading.Thread(target=self._forward_commands, args=(program, server), daemon=True).start()

    @staticmethod
    def _copy(source, sink):
        try:
            while data := source.recv(65536):
                sink.sendall(data)
        except OSError:
            pass
        finally:
            sink.close()

    def _forward_commands(self, program, server):
        """Passes the program's commands on one by one, so that the held one can wait."""
        try:
            with program.makefile("rb") as commands:
                while command := self._read_command(commands):
                    words, data = command
                    held = words and words[0].upper() == b"SUBSCRIBE" and self.channel in words[1:]
                    if held and not self.held.is_set():
                        self.held.set()
                        self._released.wait(DEADLINE)
                    server.sendall(data)
        except OSError:
            pass
        finally:
            server.close()

    @staticmethod
    def _read_command(commands):
        """(words, bytes) of the next command, an array of bulk strings or an inline line; None at the end."""
        header = commands.readline()
        if not header:
            return None
        if not header.startswith(b"*"):
            return header.split(), header
        data, words = [header], []
        for _ in range(int(header[1:])):
            length = commands.readline()
            word = commands.read(int(length[1:]) + 2)
            data += [length, word]
            words.append(word[:-2])
        return words, b"".join(data)
