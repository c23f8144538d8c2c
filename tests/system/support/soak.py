"""A program and its peer talk through a noisy line for a while, then through a clean one.

SOAK_SECONDS sets how long the noise lasts (CI: a few seconds) and SOAK_SEED the seed of the noise; `./dev soak`
runs the soaks long. A failure names its seed and what the line did last, so that it can be replayed.

What a soak checks:
- every value that reached Redis is one that the device held;
- every command is answered, by cot=10 once it was carried out exactly once, or by cotn, when it ran at most once;
- once the line is clean the link is healthy again within three poll cycles;
- the program holds no more descriptors, Redis clients or (beyond allocator slack) memory than before the noise.
"""

import contextlib
import os
import re
import time
from pathlib import Path

from support import wait_for
from support.programs import EMULATOR, SANITIZED
from support.redis import Record

SECONDS = float(os.environ.get("SOAK_SECONDS", "10"))
SEED = int(os.environ.get("SOAK_SEED", "1"))
MEMORY_SLACK_KB = 1024
# s: what a machine busy with other tests may add to three poll cycles. A link that does not come back fails at any
# bound; one that comes back late only because the test itself waited for the CPU should not.
HEALTH_SLACK = 2.0
EMULATED_WARM_UP = 0.5  # the part of the noise after which an emulated program's footprint is first taken


def seeds(*kept):
    """The seed of this run, and those that once showed a fault."""
    return sorted({SEED, *kept})


def weak(rate):
    """The rate for a line whose protocol check lets a frame with two faults through now and then. Such frames grow
    with the square of the rate and with the length of the soak: a soak longer than CI's gets a lower rate, so that
    they stay as rare as they are there."""
    return rate * min(1.0, (10 / SECONDS) ** 0.5)


def descriptors(pid):
    """How many descriptors the program holds, without the C library's socket to syslog.

    musl opens that socket at the first message and keeps it even when nothing listens at /dev/log, where glibc closes
    it again: a daemon whose first message to syslog comes during the noise would seem to have grown by it. The
    gateway itself has no Unix datagram sockets, so those are the C library's.
    """
    sockets = map(str.split, Path(f"/proc/{pid}/net/unix").read_text().splitlines()[1:])
    datagram = {f"socket:[{fields[6]}]" for fields in sockets if fields[4] == "0002"}
    count = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        with contextlib.suppress(FileNotFoundError):
            count += os.readlink(f"/proc/{pid}/fd/{fd}") not in datagram
    return count


def redis_clients(redis):
    return len(redis("CLIENT", "LIST").splitlines())


class Commands:
    """Commands with values never used before, and what became of each.

    send(value) publishes one; `answers` maps a value to the attributes of its last record.
    """

    def __init__(self, redis, input_topic, output_topic, text="{},0"):
        self.redis, self.input_topic, self.text = redis, input_topic, text
        self.sent, self.answers = [], {}
        self._records = redis.subscribe(output_topic)

    def send(self, value):
        self.sent.append(value)
        self.redis.publish(self.input_topic, self.text.format(value))

    def collect(self):
        for _, text in self._records.drain():
            value, *fields = text.split(",")
            attributes = dict(field.partition("=")[::2] for field in fields[1:])
            if "cot" in attributes and float(value) in self.sent:
                if attributes["cot"] == "10" or "cotn" in attributes:
                    self.answers[float(value)] = attributes

    def wait_answers(self, patience):
        """Those commands that are still unanswered after `patience` seconds."""
        def answered():
            self.collect()
            return all(value in self.answers for value in self.sent)
        with contextlib.suppress(AssertionError):
            wait_for(answered, "an answer to every command", patience)
        return [value for value in self.sent if value not in self.answers]

    def assert_each_once(self, carried_out, patience):
        """carried_out() gives the values that the device took, as often as it took them. Answers may take `patience`."""
        unanswered = self.wait_answers(patience)
        carried_out = carried_out()
        twice = sorted({value for value in carried_out if carried_out.count(value) > 1})
        confirmed = [value for value, answer in self.answers.items() if "cotn" not in answer]
        lost = [value for value in confirmed if value not in carried_out]
        unknown = sorted(set(carried_out) - set(self.sent))
        assert not (unanswered or twice or lost or unknown), (
            f"unanswered {unanswered}, carried out twice {twice}, confirmed but not carried out {lost}, "
            f"carried out but never sent {unknown}; {len(self.sent)} commands")


class Collector:
    """Plays the collector behind a publisher: takes each command on its topic, as often as it comes, and answers it
    with cot=7 and cot=10 on the signal's input topic. Call it to take what has come."""

    def __init__(self, redis, input_topic, command_topic):
        self.redis, self.input_topic, self.carried_out = redis, input_topic, []
        self._taken = redis.subscribe(command_topic)

    def __call__(self):
        for _, text in self._taken.drain():
            self.carried_out.append(Record.parse(text).value)
            for cause in (7, 10):
                self.redis.publish(self.input_topic, text.replace("cot=6", f"cot={cause}"))


class Soak:
    """Runs `step` until the noise has lasted SOAK_SECONDS, then checks the program's footprint against the start."""

    def __init__(self, program, redis, noise):
        self.program, self.redis, self.noise = program, redis, noise
        self.before = None

    def describe(self):
        return self.noise.summary()

    def noisy(self, step, seconds=SECONDS, every=0.01):
        """Under emulation the footprint is that of the emulator too, whose translations of the program's code grow as
        the noise leads it into paths that it had not taken: the start is then measured again after a first part of it."""
        start, self.before = self.footprint(), None
        self.noise.on = True
        began = time.monotonic()
        end = began + seconds
        while time.monotonic() < end:
            assert self.program.running, f"{self.program.name} ended with status {self.program.status}\n{self.describe()}"
            step()
            time.sleep(every)
            if EMULATOR and self.before is None and time.monotonic() > began + EMULATED_WARM_UP * seconds:
                self.before = self._larger(start, self.footprint())
        self.before = self.before or start
        self.noise.calm()

    @staticmethod
    def _larger(one, other):
        """A link may be down while the noise is on: what was open before it counts too."""
        return {key: max(one[key], other[key]) for key in one}

    def footprint(self, pick=max, count=5):
        """Sampled a few times, as a descriptor or a Redis connection may be open for a moment."""
        samples = []
        for _ in range(count):
            status = Path(f"/proc/{self.program.process.pid}/status").read_text()
            samples.append({"descriptors": descriptors(self.program.process.pid),
                            "memory": int(re.search(r"VmRSS:\s*(\d+)", status)[1]),
                            "clients": redis_clients(self.redis)})
            time.sleep(0.05)
        return {key: pick(sample[key] for sample in samples) for key in samples[0]}

    def assert_no_growth(self, test_clients=0):
        """test_clients: the Redis connections that the test itself opened since the noise began.

        Under AddressSanitizer the memory is not compared: freed blocks wait in its quarantine, so the size grows with
        every allocation. Its leak check, when the program ends, fails the test instead."""
        # Over two seconds: a device whose port stays open for each exchange, and whose exchanges follow each other
        # closely, shows it closed only now and then.
        after = self.footprint(min, count=40)
        if SANITIZED:
            del after["memory"]
        grown = {key: (self.before[key], after[key]) for key in after
                 if after[key] > self.before[key] + {"memory": MEMORY_SLACK_KB, "clients": test_clients}.get(key, 0)}
        assert not grown, f"{self.program.name} grew over the soak (before, after): {grown}\n{self.describe()}"

    def assert_publisher_held(self, seen, held, carried_out, confirmed, sent):
        """Every value that the peer saw was in Redis. Each command reached Redis once at most, none that the peer
        did not send, and every one that the peer saw confirmed. Nothing grew."""
        wrong = sorted(set(seen) - held)
        assert not wrong, f"values that Redis never held: {wrong[:20]}\n{self.describe()}"
        twice = sorted({value for value in carried_out if carried_out.count(value) > 1})
        lost = [value for value in confirmed if value not in carried_out]
        unknown = sorted(set(carried_out) - set(sent))
        assert not (twice or lost or unknown), (f"carried out twice {twice}, confirmed but not carried out {lost}, "
                                                f"never sent {unknown}\n{self.describe()}")
        self.assert_no_growth()

    def wait_healthy(self, healthy, cycle):
        """Within three poll cycles of the clean line; returns how long it took."""
        began = time.monotonic()
        try:
            wait_for(healthy, "a healthy link", 3 * cycle + HEALTH_SLACK)
        except AssertionError as fault:
            raise AssertionError(f"{fault}\n{self.describe()}") from None
        return time.monotonic() - began


def showing(redis, topic, device, status_topic=None):
    """A condition: the topic's newest record is the device's newest value, topical, and the status (if any) is 1."""
    def healthy():
        newest = redis.newest(topic)
        return bool(newest) and newest.value == device.newest and "nt" not in newest and (
            status_topic is None or redis.newest(status_topic).value == 1)
    return healthy


class Device:
    """What a soak asks of a simulated device. `held` has every value it has held, `newest` the last one."""

    def __init__(self):
        self.held, self.newest, self.exchanges = set(), None, 0
        self._counter = 0

    def next_value(self, modulus=1 << 16, step=40503):
        """Values far apart, so that a damaged one is seldom another that was held."""
        self._counter = (self._counter + step) % modulus
        return self._counter

    def keep(self, value):
        self.held.add(value)
        self.newest = value
        return value


def soak_collector(redis, program, device, noise, *, value_topic, commands, healthy, cycle, reading=float,
                   every_command=10, patience=5):
    """Noise while the device changes its value at every step and takes a command every so many steps; then calm.

    device.hold() holds a new value; device.carried_out() gives the command values it has taken. reading turns a
    record's value into a held one. healthy() is true once the link is well again. Returns the number of exchanges.
    """
    values = redis.subscribe(value_topic)
    soak, steps, setpoints = Soak(program, redis, noise), 0, iter(range(1, 1 << 15))

    def step():
        nonlocal steps
        steps += 1
        device.hold()
        if steps % every_command == 0:
            commands.send(next(setpoints))
    soak.noisy(step)
    exchanges = device.exchanges
    device.hold()  # only a value held after the noise shows that the link is well again
    soak.wait_healthy(healthy, cycle)
    wrong = sorted({reading(text.split(",")[0]) for _, text in values.drain() if not text.startswith("nan")} - device.held)
    assert not wrong, f"values the device never held: {wrong[:20]}\n{soak.describe()}"
    try:
        commands.assert_each_once(device.carried_out, patience)
    except AssertionError as fault:
        raise AssertionError(f"{fault}\n{soak.describe()}") from None
    soak.assert_no_growth()
    print(f"{program.name}: {exchanges} exchanges, {len(commands.sent)} commands; {soak.describe()}")
    return exchanges
