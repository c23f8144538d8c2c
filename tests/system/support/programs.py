"""Starts the built programs and watches them."""

import json
import os
import re
import shlex
import signal
import subprocess
from pathlib import Path

from support import BUILD, DEADLINE, wait_for

CRASHES = {-signal.SIGSEGV, -signal.SIGABRT, -signal.SIGBUS, -signal.SIGFPE, -signal.SIGILL}
SANITIZER_REPORT = re.compile(r"ERROR: \w+Sanitizer|:\d+:\d+: runtime error: ")
COLOUR = re.compile(r"\x1b\[[0-9;]*m")


# A cross build names the emulator that runs its programs, one argument a line; the others run as they are.
_EMULATOR_FILE = BUILD / "emulator"
EMULATOR = _EMULATOR_FILE.read_text().splitlines() if _EMULATOR_FILE.is_file() else []
# The folder that the emulated programs see as /, where their C library and the outside libraries are.
BOARD_ROOT = Path(EMULATOR[EMULATOR.index("-L") + 1]) if "-L" in EMULATOR else None
# Built with AddressSanitizer, which keeps freed memory aside for a while: a program's size then says little.
SANITIZED = "-fsanitize=address" in ((BUILD / "CMakeCache.txt").read_text(errors="replace")
                                     if (BUILD / "CMakeCache.txt").is_file() else "")
# What the loader of the emulated program must see, and not that of the emulator itself.
_LOADER_VARIABLES = ("LD_PRELOAD", "LD_LIBRARY_PATH")
# On glibc the programs get the board's default thread stack, 128 KiB, from a preload; musl's own default is that. A
# sanitizer's runtime must be loaded first, and needs more stack of its own.
_BOARD_STACKS = BUILD / "testbin/preload/libboard-stacks.so"
BOARD_STACKS = str(_BOARD_STACKS) if _BOARD_STACKS.is_file() and not (EMULATOR or SANITIZED) else None


def environment(env=None):
    """The environment of a program: the test's, the board's thread stacks, and then env."""
    environment = os.environ | (env or {})
    if BOARD_STACKS:
        environment["LD_PRELOAD"] = ":".join(filter(None, [BOARD_STACKS, environment.get("LD_PRELOAD")]))
    return environment


def executable(name):
    """The path of a built program, test driver or module."""
    for path in (BUILD / "bin" / name, BUILD / "testbin/drivers" / name):
        if path.is_file():
            return path
    raise FileNotFoundError(f"{name} is not built")


def command(program, *arguments, env=None):
    """The command line that runs a built program (a name, or the path of any built executable) with the arguments.

    Under emulation, the loader's variables in env are for the emulated program, not for the emulator: they are taken
    out of env, which is changed in place, and passed on by the emulator.
    """
    path = program if isinstance(program, Path) else executable(program)
    if not EMULATOR:
        return [str(path), *map(str, arguments)]
    moved = [f"{name}={env.pop(name)}" for name in _LOADER_VARIABLES if env and name in env]
    return [*EMULATOR, *(word for setting in moved for word in ("-E", setting)), str(path), *map(str, arguments)]


def link(program, path):
    """Makes path start the built program, as a CGI server or another host program would find it."""
    path = Path(path)
    if not EMULATOR:
        path.symlink_to(executable(program))
        return
    path.write_text("#!/bin/sh\nexec " + " ".join(map(shlex.quote, command(program))) + ' "$@"\n')
    path.chmod(0o755)


class Program:
    def __init__(self, name, arguments, folder, env=None, stdin=subprocess.DEVNULL, wrapper=()):
        self.name = Path(name).name
        self.folder = folder
        self.ready_file = folder / "ready"
        self._out, self._err = folder / "stdout", folder / "stderr"
        with self._out.open("wb") as out, self._err.open("wb") as err:
            settings = environment(env)
            line = [*map(str, wrapper), *command(name, *arguments, env=settings)]
            self.process = subprocess.Popen(line, stdin=stdin, stdout=out, stderr=err, env=settings)

    @property
    def raw_stdout(self):
        return self._out.read_text(errors="replace")

    @property
    def stdout(self):
        """What it has printed so far, without colour escapes."""
        return COLOUR.sub("", self.raw_stdout)

    @property
    def stderr(self):
        return self._err.read_text(errors="replace")

    @property
    def running(self):
        return self.process.poll() is None

    @property
    def status(self):
        return self.process.poll()

    def _wait_while_running(self, condition, what, timeout=DEADLINE):
        wait_for(lambda: condition() or not self.running, what, timeout)
        assert condition(), f"{self.name} ended with status {self.status} before {what}"
        return self

    def wait_ready(self, timeout=DEADLINE):
        return self._wait_while_running(self.ready_file.exists, "its ready file", timeout)

    def wait_output(self, text, count=1, timeout=DEADLINE):
        return self._wait_while_running(lambda: self.stdout.count(text) >= count, f"the output {text!r}", timeout)

    def wait_exit(self, timeout=DEADLINE):
        """Waits for the program to end by itself and returns its exit status."""
        return self.process.wait(timeout)

    def stop(self, how=signal.SIGTERM):
        """Sends the signal and returns the exit status."""
        self.process.send_signal(how)
        return self.wait_exit()

    @property
    def peak_memory_mb(self):
        return int(re.search(r"VmHWM:\s*(\d+)", Path(f"/proc/{self.process.pid}/status").read_text())[1]) / 1024

    @property
    def resident_memory_mb(self):
        """What it holds now, where peak_memory_mb is the most that it ever held."""
        return int(re.search(r"VmRSS:\s*(\d+)", Path(f"/proc/{self.process.pid}/status").read_text())[1]) / 1024

    @property
    def cpu_seconds(self):
        """Of the threads that it has now."""
        return sum(int(path.read_text().split()[0]) for path in Path(f"/proc/{self.process.pid}").glob("task/*/schedstat")) / 1e9


class Programs:
    """Owns the programs of one test. A crash, a sanitizer report or a program that will not stop fails the test."""

    def __init__(self):
        self.started = []

    def _new_folder(self):
        folder = Path(f"/run/sandbox/programs/{len(self.started)}")
        folder.mkdir(parents=True, exist_ok=True)
        return folder

    def spawn(self, name, *arguments, **options):
        """Starts a program with just these arguments."""
        self.started.append(Program(name, arguments, self._new_folder(), **options))
        return self.started[-1]

    def run(self, name, *arguments, timeout=DEADLINE, **options):
        """Runs a program to its end."""
        program = self.spawn(name, *arguments, **options)
        program.wait_exit(timeout)
        return program

    def start(self, name, config, *arguments, ready=True, **options):
        """Starts a daemon on a configuration (a dict, a text or a Path) and waits for its ready file.

        ready=False passes -R but does not wait; ready=None is for the daemons that have no such option. A program
        started with wrapper= runs under that command (valgrind, say).
        """
        folder = self._new_folder()
        if not isinstance(config, Path):
            text, config = config if isinstance(config, str) else json.dumps(config), folder / "config.json"
            config.write_text(text)
        ready_option = [] if ready is None else ["-R", folder / "ready"]
        program = self.spawn(name, "-c", config, *ready_option, *arguments, **options)
        return program.wait_ready() if ready else program

    def finish(self):
        faults = []
        for program in reversed(self.started):
            try:
                program.stop()
            except subprocess.TimeoutExpired:
                program.process.kill()
                faults.append(f"{program.name} did not stop on SIGTERM")
            if program.status in CRASHES or SANITIZER_REPORT.search(program.stderr):
                faults.append(f"{program.name} crashed with status {program.status}:\n{program.stderr[-8000:]}")
        assert not faults, "\n".join(faults)
