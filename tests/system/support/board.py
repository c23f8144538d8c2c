"""The board round the programs: its files, its tools and its syslog."""

import re
import shlex
import socket
import threading
from pathlib import Path

from support import wait_for


class Tool:
    """A stand-in for a board tool. It records its arguments and then runs a shell script."""

    def __init__(self, path, script):
        self._calls = Path("/run/sandbox/calls", path.name)
        self._calls.parent.mkdir(exist_ok=True)
        self._calls.touch()
        record = f"line=; for word; do line=$line$word\x1f; done; printf '%s\x1e' \"$line\" >> {self._calls}"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.unlink(missing_ok=True)
        path.write_text(f"#!/bin/sh\n{record}\n{script}\n")
        path.chmod(0o755)

    @property
    def calls(self):
        """The argument list of each call so far."""
        return [call.split("\x1f")[:-1] for call in self._calls.read_bytes().decode().split("\x1e")[:-1]]

    def wait_calls(self, count=1):
        wait_for(lambda: len(self.calls) >= count, f"{count} calls of {self._calls.name}")
        return self.calls


class Board:
    def write(self, path, content):
        """Makes a file, and its folders, anywhere under /etc, /usr, /var, /run, /tmp, /root, /dev or /sys/class."""
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        temporary = path.with_name(f".{path.name}.new")
        temporary.write_bytes(content if isinstance(content, bytes) else str(content).encode())
        return temporary.replace(path)

    def tool(self, name, script="", output=None, status=None):
        """Installs a stand-in first on the PATH, or at an absolute path."""
        if output is not None:
            script += f"\nprintf %s {shlex.quote(output)}"
        if status is not None:
            script += f"\nexit {status}"
        return Tool(Path("/usr/local/sbin", name), script)


class Syslog:
    """Listens on /dev/log. `entries` holds (facility, level, ident, text)."""

    def __init__(self):
        self.entries = []
        self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self._socket.bind("/dev/log")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            line = self._socket.recv(65536).decode(errors="replace")
            priority, ident, text = re.match(r"<(\d+)>.{15} ([^\[:]*)(?:\[\d+\])?: (.*)", line, re.DOTALL).groups()
            # musl's syslog ends every message with a line end, which is no part of the message, as a syslog daemon
            # takes it; glibc's sends none.
            self.entries.append((int(priority) >> 3, int(priority) & 7, ident, text.removesuffix("\n")))

    def wait(self, text):
        """The first entry that contains the text."""
        return wait_for(lambda: next((e for e in self.entries if text in e[3]), None), f"{text!r} in syslog")
