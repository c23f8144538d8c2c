"""Counts the instructions that a daemon runs in a measured phase, under callgrind.

Unlike times, the counts do not move on a busy machine, so they make figures that can be trusted. A daemon:

    daemon = callgrind.start(programs, "iec104-publisher", config)
    with daemon.counting() as count:
        ...  # the measured phase; wait here until the daemon has done all of its work
    figure("iec104-publisher, instructions per event", count.instructions / EVENTS, "instructions", at_most=10000)

The daemon starts with instrumentation off, so starting and reading its configuration cost nothing and go fast;
only what runs inside `counting()` is counted, in user space, over all of its threads. A program that runs to its end
is counted inside the calls of one function: `run_within(programs, "quorin::Cache::Set(*", "cache-bench")`.
"""

import subprocess
import time
from contextlib import contextmanager
from pathlib import Path

# Valgrind runs the daemon some fifty times slower while counting, and some five times slower when not.
STARTUP = 300
DUMPS = Path("/run/sandbox/callgrind")


class Count:
    instructions = None


class Callgrind:
    def __init__(self, program):
        self.program = program

    def _control(self, *options):
        done = subprocess.run(["callgrind_control", *options, str(self.program.process.pid)], capture_output=True,
                              text=True, timeout=STARTUP)
        assert done.returncode == 0, f"callgrind_control {' '.join(options)}: {done.stdout}{done.stderr}"

    @contextmanager
    def counting(self):
        """Counts what the daemon runs inside the block: the count's instructions are set on leaving it."""
        count = Count()
        self._control("--instr=on")
        yield count
        self._settle()
        self._control("--instr=off")
        dumps = lambda: set(DUMPS.glob(f"{self.program.process.pid}.out.*"))
        before = dumps()
        self._control("--dump")
        (dump,) = dumps() - before
        count.instructions = instructions(dump.read_text())

    def _settle(self):
        """Waits until the daemon has used no CPU for a while: whatever it still had to do is then counted too."""
        before = self.program.cpu_seconds
        while True:
            time.sleep(0.5)
            if (now := self.program.cpu_seconds) - before < 0.005:
                return
            before = now

    def stop(self):
        return self.program.stop()


def instructions(text):
    """The instructions that a dump counts: the sum of its self costs.

    Its summary line says 0 when instrumentation started off, so the cost lines are added up. The line after a
    calls= line is the inclusive cost of that call, already counted in the callee, and is skipped.
    """
    total, after_call = 0, False
    for line in text.splitlines():
        if line[:1].isdigit() or line[:1] in "+-*":
            if not after_call:
                total += sum(map(int, line.split()[1:2]))
            after_call = False
        else:
            after_call = line.startswith("calls=")
    return total


def run_within(programs, function, name, *arguments, **options):
    """Runs a program to its end under callgrind, counting only inside calls of the function (a callgrind pattern).

    Returns the instructions and the program. The pattern must not match a function that the counted one calls: a
    nested match would switch counting off.
    """
    DUMPS.mkdir(parents=True, exist_ok=True)
    wrapper = ["valgrind", "--tool=callgrind", "--collect-atstart=no", f"--toggle-collect={function}", "--quiet",
               f"--callgrind-out-file={DUMPS}/%p.out"]
    program = programs.run(name, *arguments, wrapper=wrapper, timeout=STARTUP, **options)
    assert program.status == 0, f"{name} ended with status {program.status}: {program.stderr[-3000:]}"
    return instructions((DUMPS / f"{program.process.pid}.out").read_text()), program


def start(programs, name, config, *arguments, **options):
    """Starts a daemon as programs.start() does, under callgrind with instrumentation off, and waits until ready."""
    DUMPS.mkdir(parents=True, exist_ok=True)
    wrapper = ["valgrind", "--tool=callgrind", "--instr-atstart=no", "--quiet", f"--callgrind-out-file={DUMPS}/%p.out"]
    program = programs.start(name, config, *arguments, ready=False, wrapper=wrapper, **options)
    return Callgrind(program.wait_ready(STARTUP))


def per_record_stored(redis, daemon, rounds, change, topic, least):
    """The daemon's instructions per record that it stores while `change(value)` gives its device the values 1 to
    `rounds` in turn and `topic` shows each; at least `least` records must have been stored."""
    with daemon.counting() as count:
        before = redis.calls("lpush")
        for value in range(1, rounds + 1):
            change(value)
            redis.wait_record(topic, lambda record, value=value: record.value == value, timeout=STARTUP)
    stored = redis.calls("lpush") - before
    assert stored >= least
    return count.instructions / stored
