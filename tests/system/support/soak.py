"""A program and its peer talk through a noisy line for a while, then through a clean one.

SOAK_SECONDS sets how long the noise lasts (CI: a few seconds) and SOAK_SEED the seed of the noise; `./dev soak`
runs the soaks long. A failure names its seed and what the line did last, so that it can be replayed.

What a soak checks:
- every value that reached Redis is one that the device held;
- every command is answered, by cot=10 once it was carried out exactly once, or by cotn, when it ran at most once;
- once the line is clean the link is healthy again within three poll periods of the program, after the time-out
  that must first run out (an exchange under way, a new connection), as each soak says;
- the program holds no more descriptors, Redis clients or (beyond allocator slack) memory than before the noise.
"""

import collections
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
# While the noise lasts, after its first third, a program's memory may grow by this much per thousand exchanges, or
# by MEMORY_GROWTH_KB in all: a leak of 2 kB at every dropped buffer grows it by some 30 to 80.
MEMORY_SLOPE_KB, MEMORY_GROWTH_KB = 16, 32
# s: what the way of a value from the device's answer through the program and Redis to the test may take
PASSING = 0.03
MEMORY_SAMPLE = 0.2  # s between two samples of a program's memory during the noise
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
    """Commands with values never used before, and every answer that came to each.

    send(value) publishes one on `input_topic`, or on input_topic(value) where each command has a point of its own;
    `answers` maps each command to the causes of the records that answered it, in order: "6" for the command taken,
    "7" for its confirmation, "10" for its end, each with "-" when it is negative (cotn). A command is known by the
    record's value, or by the channel that the record came on where identify(channel) names it.
    `confirms`: the program confirms each command with cot=7 before it ends it positively.
    """

    def __init__(self, redis, input_topic, output_topic, text="{},0", confirms=True, identify=None):
        self.redis, self.input_topic, self.text, self.confirms = redis, input_topic, text, confirms
        self.identify = identify
        self.sent, self.answers, self.strays = [], {}, []
        self._records = redis.subscribe(output_topic)

    def send(self, value):
        self.sent.append(value)
        topic = self.input_topic(value) if callable(self.input_topic) else self.input_topic
        self.redis.publish(topic, self.text.format(value))

    def collect(self):
        for channel, text in self._records.drain():
            value, *fields = text.split(",")
            attributes = dict(field.partition("=")[::2] for field in fields[1:])
            negative = "cotn" in attributes
            cause = attributes.get("cot")
            if not (negative or cause in ("6", "7", "10")):
                continue  # a reading of the point, no answer
            command = self.identify(channel) if self.identify else float(value)
            if command is None:
                continue
            if command in self.sent:
                self.answers.setdefault(command, []).append(f"{cause}{'-' if negative else ''}")
            elif cause != "6" or negative:
                self.strays.append(text)

    def ended(self, command):
        return any(map(final, self.answers.get(command, [])))

    def wait_answers(self, patience):
        """Those commands that are still unanswered after `patience` seconds."""
        def answered():
            self.collect()
            return all(self.ended(command) for command in self.sent)
        with contextlib.suppress(AssertionError):
            wait_for(answered, "an answer to every command", patience)
        return [command for command in self.sent if not self.ended(command)]

    def faults(self, carried_out):
        """What is wrong with each command's answers, against the commands that the device carried out."""
        return answer_faults(self.sent, self.answers, carried_out, self.confirms, must_end=True, strays=self.strays)

    def assert_each_once(self, carried_out, patience, settle=0.5):
        """carried_out() gives the commands that the device took, as often as it took them. Answers may take
        `patience`; what comes in the `settle` seconds after the last one counts too, as an answer after an end."""
        self.wait_answers(patience)
        time.sleep(settle)
        self.collect()
        faults = self.faults(carried_out())
        assert not faults, f"{len(self.sent)} commands: {faults}"

    def patterns(self):
        """How often each sequence of answers came."""
        return dict(collections.Counter(" ".join(self.answers.get(command, [])) for command in self.sent))


def final(cause):
    return cause.startswith("10") or cause.endswith("-")


def answer_faults(sent, answers, carried_out, confirms, must_end, strays=()):
    """What is wrong with the answers of each command sent: `answers` maps a command to its causes in order ("7",
    "10", with "-" for a negative one). Each ends once at most, and once at least if must_end; nothing follows its end;
    a positive end comes only after one cot=7 where the program `confirms`, and only for a command that the device
    carried out, once. Nothing is carried out twice, nor anything never sent."""
    faults = collections.defaultdict(list)
    for command in sent:
        causes, times = answers.get(command, []), carried_out.count(command)
        ends = [at for at, cause in enumerate(causes) if final(cause)]
        if times > 1:
            faults["carried out more than once"].append(command)
        if causes.count("7") > 1:
            faults["confirmed more than once"].append((command, causes))
        if not ends:
            if must_end:
                faults["unanswered"].append(command)
            continue
        if len(ends) > 1:
            faults["ended more than once"].append((command, causes))
        elif ends[0] != len(causes) - 1:
            faults["answered after its end"].append((command, causes))
        positive = causes[ends[0]] == "10"
        if positive and times != 1:
            faults["ended positively, carried out %d times" % times].append(command)
        if confirms and positive and "7" not in causes[:ends[0]]:
            faults["ended positively, never confirmed"].append((command, causes))
    if sent and not any(final(cause) and not cause.endswith("-") for causes in answers.values() for cause in causes):
        faults["none ended positively"] = len(sent)  # a soak whose commands all fail shows nothing of them
    unknown = sorted(set(carried_out) - set(sent), key=str)
    if unknown:
        faults["carried out but never sent"] = unknown
    if strays:
        faults["answers to no command sent"] = list(strays)[:10]
    return dict(faults)


class Pulses:
    """Pulses to the outputs of a device, sent now and then through the noise: each switches an output on for a
    moment. on() gives the outputs that the device holds on; once the line is clean, they must all be off.
    switched() gives how often the device switched one on: a soak whose pulses never reach it shows nothing."""

    def __init__(self, redis, topic, text, on, switched):
        self.redis, self.topic, self.text, self.on, self.switched, self.sent = redis, topic, text, on, switched, 0

    def send(self):
        self.sent += 1
        self.redis.publish(self.topic, self.text)

    def assert_all_off(self, patience, describe):
        with contextlib.suppress(AssertionError):
            wait_for(lambda: not self.on(), "every output off", patience)
        assert not self.on(), f"outputs left on after {self.sent} pulses: {self.on()}\n{describe()}"
        assert self.switched(), f"none of {self.sent} pulses switched an output on"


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

    def __init__(self, program, redis, noise, exchanges=None, slope_allowance=MEMORY_SLOPE_KB):
        """exchanges() gives the number of exchanges so far, against which the program's memory is measured, and
        slope_allowance how many kB it may grow per thousand exchanges."""
        self.program, self.redis, self.noise, self.slope_allowance = program, redis, noise, slope_allowance
        self.exchanges = exchanges or (lambda: 0)
        self.before = None
        self.memory = []  # (exchanges, resident kB) while the noise lasts

    def describe(self):
        return self.noise.summary()

    def noisy(self, step, seconds=SECONDS, every=0.01):
        """Under emulation the footprint is that of the emulator too, whose translations of the program's code grow as
        the noise leads it into paths that it had not taken: the start is then measured again after a first part of it."""
        start, self.before = self.footprint(), None
        self.noise.on = True
        began = time.monotonic()
        end = began + seconds
        sampled = began
        while time.monotonic() < end:
            assert self.program.running, f"{self.program.name} ended with status {self.program.status}\n{self.describe()}"
            step()
            time.sleep(every)
            if time.monotonic() >= sampled + MEMORY_SAMPLE:
                sampled = time.monotonic()
                self.memory.append((self.exchanges(), self._resident()))
            if EMULATOR and self.before is None and time.monotonic() > began + EMULATED_WARM_UP * seconds:
                self.before = self._larger(start, self.footprint())
        self.before = self.before or start
        self.noise.calm()

    def _resident(self):
        status = Path(f"/proc/{self.program.process.pid}/status").read_text()
        return int(re.search(r"VmRSS:\s*(\d+)", status)[1])

    def memory_slope(self):
        """kB per thousand exchanges, fitted over the noise after its first third (in which a program's memory
        settles), or None with too few samples or exchanges."""
        samples = self.memory[len(self.memory) // 3:]
        if len(samples) < 4 or samples[-1][0] - samples[0][0] < 100:
            return None
        mean_x = sum(x for x, _ in samples) / len(samples)
        mean_y = sum(y for _, y in samples) / len(samples)
        spread = sum((x - mean_x) ** 2 for x, _ in samples)
        return 1000 * sum((x - mean_x) * (y - mean_y) for x, y in samples) / spread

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
        slope, samples = self.memory_slope(), self.memory[len(self.memory) // 3:]
        # Under emulation the emulator's translations grow in steps as the noise leads the program into new paths,
        # which no slope can tell from a leak: the native runs judge it.
        if slope is not None and not SANITIZED and not EMULATOR:
            growth = slope * (samples[-1][0] - samples[0][0]) / 1000
            assert slope <= self.slope_allowance or growth <= MEMORY_GROWTH_KB, (
                f"{self.program.name} grew by {slope:.1f} kB per 1000 exchanges while the noise lasted, {growth:.0f} kB "
                f"in all: (exchanges, kB) {samples}\n{self.describe()}")

    def assert_publisher_held(self, seen, held, carried_out, confirmed, sent, answers=None):
        """Every value that the peer saw was in Redis. Each command reached Redis once at most, none that the peer
        did not send, and every one that the peer saw confirmed. Where the peer keeps every answer (`answers`, as
        Commands has them), each command ended once at most and nothing came after its end: a connection may be lost
        before the end, and a confirmation may be lost with the connection that carried it, while the end comes on the
        next one. Nothing grew."""
        wrong = sorted(set(seen) - held)
        assert not wrong, f"values that Redis never held: {wrong[:20]}\n{self.describe()}"
        kept = answers is not None
        answers = answers if kept else {value: ["10"] for value in confirmed}
        faults = answer_faults(sent, answers, carried_out, confirms=False, must_end=False)
        assert not faults, f"{len(sent)} commands: {faults}\n{self.describe()}"
        self.assert_no_growth()

    def wait_healthy(self, healthy, period, timeout):
        """Within three poll periods of the clean line, once the time-out that must first run out has; returns how
        long it took."""
        began = time.monotonic()
        try:
            wait_for(healthy, f"a healthy link (3 periods of {period:.3f} s and {timeout:.3f} s)", 3 * period + timeout)
        except AssertionError as fault:
            raise AssertionError(f"{fault}\n{self.describe()}") from None
        print(f"{self.program.name}: healthy after {time.monotonic() - began:.3f} s")
        return time.monotonic() - began


def showing(redis, topic, device, status_topic=None):
    """A condition: the topic's newest record is the device's newest value, topical, and the status (if any) is 1."""
    def healthy():
        newest = redis.newest(topic)
        return bool(newest) and newest.value == device.newest and "nt" not in newest and (
            status_topic is None or redis.newest(status_topic).value == 1)
    return healthy


class Device:
    """What a soak asks of a simulated device. `held` has every value it has held, `newest` the last one, and
    `history` each value with the time (since the epoch) from which it held it."""

    def __init__(self):
        self.held, self.newest, self.exchanges = set(), None, 0
        self.history = []
        self._counter = 0

    def next_value(self, modulus=1 << 16, step=40503):
        """Values far apart, so that a damaged one is seldom another that was held."""
        self._counter = (self._counter + step) % modulus
        return self._counter

    def keep(self, value):
        self.history.append((time.time(), value))
        self.held.add(value)
        self.newest = value
        return value

    def spans(self):
        """For each value, the times from which and until which the device held it."""
        spans = collections.defaultdict(list)
        ends = [start for start, _ in self.history[1:]] + [float("inf")]
        for (start, value), end in zip(self.history, ends):
            spans[value].append((start, end))
        return spans


def staleness(spans, value, seconds):
    """How long before `seconds` the device last held the value, by the spans it held it in: 0 while it held it
    then, None if it never held it by then."""
    ages = [max(seconds - end, 0.0) for start, end in spans.get(value, []) if start <= seconds]
    return min(ages) if ages else None


def ages(device, arrivals, reading):
    """How long before it came the device last held each value that reached Redis, for the soak's report."""
    spans = device.spans()
    found = [staleness(spans, reading(text.split(",")[0]), arrived) for arrived, _, text in arrivals
             if not text.startswith("nan") and "nt" not in Record.parse(text)]
    found = sorted(age for age in found if age is not None)
    return {share: round(found[int(share * (len(found) - 1))], 3) for share in (0.5, 0.99, 1)} if found else {}


def wrong_values(device, arrivals, reading, window):
    """The values that reached Redis that the device did not hold in the `window` seconds before they came: a value
    held only earlier is an old answer taken for a newer request. Each as (value, seconds after the noise began,
    how long before it came the device last held it). Not topical records say nothing of the device's values."""
    spans, began, wrong = device.spans(), device.history[0][0], []
    for arrived, _, text in arrivals:
        if text.startswith("nan") or "nt" in Record.parse(text):
            continue
        value = reading(text.split(",")[0])
        age = staleness(spans, value, arrived)
        if age is None or age > window:
            wrong.append((value, round(arrived - began, 3), age if age is None else round(age, 3)))
    return wrong


def soak_collector(redis, program, device, noise, *, value_topic, commands, healthy, period, timeout, window,
                   reading=float, every_command=10, patience=5, slope_allowance=MEMORY_SLOPE_KB, outage=None,
                   pulses=None, every_pulse=25):
    """Noise while the device changes its value at every step and takes a command every so many steps; then calm.

    device.hold() holds a new value; device.carried_out() gives the command values it has taken. reading turns a
    record's value into a held one. healthy() is true once the link is well again: it must be within three `period`s
    after the `timeout` that must first run out. With an `outage` (cable, seconds), the noise ends with the cable cut
    for that long, so that the link is always lost when the line is clean again. A value must reach Redis within
    `window` seconds of the device's holding it: one poll period of the program, from its request to the end of the
    answer's time-out. With `pulses`, one is sent every so many steps. Returns the number of exchanges.
    """
    values = redis.subscribe(value_topic).timed()
    soak = Soak(program, redis, noise, lambda: device.exchanges, slope_allowance)
    steps, setpoints = 0, iter(range(1, 1 << 15))

    def step():
        nonlocal steps
        steps += 1
        device.hold()
        if steps % every_command == 0:
            commands.send(next(setpoints))
        if pulses and steps % every_pulse == 0:
            pulses.send()
    soak.noisy(step)
    if outage:
        outage[0].cut()
        time.sleep(outage[1])
        outage[0].mend()
    exchanges = device.exchanges
    device.hold()  # only a value held after the noise shows that the link is well again
    soak.wait_healthy(healthy, period, timeout)
    values.drain()
    wrong = wrong_values(device, values.arrivals, reading, window)
    assert not wrong, (f"{len(wrong)} of {len(values.arrivals)} values the device did not hold in the {window} s before "
                       f"they came (value, when, how long before): {wrong[:20]}\n{soak.describe()}")
    try:
        commands.assert_each_once(device.carried_out, patience)
    except AssertionError as fault:
        raise AssertionError(f"{fault}\n{soak.describe()}") from None
    if pulses:
        pulses.assert_all_off(patience, soak.describe)
    soak.assert_no_growth()
    slope = soak.memory_slope()
    print(f"{program.name}: memory {slope and round(slope, 1)} kB per 1000 exchanges, "
          f"{soak.memory[:1]}..{soak.memory[-1:]}")
    print(f"{program.name}: {exchanges} exchanges, {pulses.sent if pulses else 0} pulses "
          f"({pulses and pulses.switched()} on), {len(values.arrivals)} values, "
          f"aged {ages(device, values.arrivals, reading)}, "
          f"{len(commands.sent)} commands, answered {commands.patterns()}; "
          f"{soak.describe()}")
    return exchanges
