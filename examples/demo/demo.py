"""A gateway between a simulated Modbus device and a simulated control centre. Start it with ./dev demo."""

import argparse
import contextlib
import math
import signal
import struct
import subprocess
import sys
import time
from pathlib import Path

from support import wait_for
from support.iec104_master import Iec104Master
from support.modbus_slave import ModbusSlave
from support.programs import command
from support.redis import SOCKET, Connection, Record

DEVICE_PORT = 15020
VOLTAGE, POWER, BREAKER, SWITCH = 1001, 1002, 1003, 2001
READINGS = ("feeder/voltage", "feeder/power", "feeder/breaker")
TEXTS = {VOLTAGE: "voltage {:.1f} V".format, POWER: "power {:.1f} kW".format,
         BREAKER: lambda on: "breaker " + ("closed" if on else "open"),
         SWITCH: lambda on: "command to " + ("close" if on else "open") + " the breaker"}
CAUSES = {3: "spontaneous", 7: "confirmed", 10: "terminated", 20: "interrogated"}
NOT_TOPICAL = 0x40

WELCOME = """\
Modbus device -> modbus-collector -> Redis -> iec104-publisher -> control centre (shown below)

Your own clients can connect too:
  IEC 104     127.0.0.1:2404   common address 1: voltage 1001, power 1002, breaker 1003, single command 2001
  Modbus TCP  127.0.0.1:15021  unit 1: voltage and power as floats in input registers 0 and 2, breaker in coil 0
Ctrl-C stops everything.
"""


def launch(cleanup, command, ready):
    # A session of its own keeps Ctrl-C from it, so that Redis can be the last to go.
    process = subprocess.Popen(["setpriv", "--pdeathsig", "KILL", *command], stdout=subprocess.DEVNULL,
                               start_new_session=True)
    cleanup.callback(process.wait)
    cleanup.callback(process.terminate)
    wait_for(lambda: ready.exists() or process.poll() is not None, command[0])
    if process.poll() is not None:
        sys.exit(f"{Path(command[0]).name} did not start")


def read(redis, key):
    """Whether the key holds a reading, rather than nothing or the collector's "not topical" of its start."""
    redis.send(("LINDEX", key, 0))
    text = redis.receive()
    return text is not None and "nt" not in Record.parse(text)


def start_gateway(cleanup):
    launch(cleanup, ["redis-server", "--unixsocket", SOCKET, "--port", "0", "--save", "", "--dir", "/run"], Path(SOCKET))
    for name in ("modbus-collector", "iec104-publisher", "modbus-publisher"):
        ready = Path(f"/run/{name}.ready")
        launch(cleanup, command(name, "-c", Path(__file__).with_name(f"{name}.json"), "-R", ready), ready)
        if name == "modbus-collector":
            # Read before the publisher subscribes, the first readings reach the control centre only as answers
            # to its interrogation, and not also as events, as the race goes.
            redis = Connection()
            wait_for(lambda: all(read(redis, key) for key in READINGS), "the first readings")


def measure(device):
    """The feeder's readings change every two seconds. Power flows while its breaker is closed."""
    step = time.monotonic() // 2
    readings = 230 + 2 * math.sin(step), device.coils[0] * (40 + 5 * math.cos(step))
    device.holding[:4] = struct.unpack(">4H", struct.pack(">2f", *readings))


def show(direction, cause, ioa, text):
    print(f"{time.strftime('%X')}  {direction} {cause:<12} {ioa or '':<4}  {text}")


def converse(master, device, seen, end):
    """Asks for all values, then closes the breaker. `seen` collects the (address, cause) of every good object."""
    master.send(100, 0, "14")
    show("<-", "request", 0, "general interrogation")
    commanded = False
    while time.monotonic() < end:
        measure(device)
        time.sleep(0.1)
        for asdu in master.drain():
            for (ioa, value), (_, element) in zip(asdu.values, asdu.objects):
                if ioa not in TEXTS:
                    continue
                stale = element[4 if ioa in (VOLTAGE, POWER) else 0] & NOT_TOPICAL and ioa != SWITCH
                cause = "refused" if asdu.negative else CAUSES.get(asdu.cause, asdu.cause)
                show("->", cause, ioa, "no value yet" if stale else TEXTS[ioa](value))
                if not stale and not asdu.negative:
                    seen.add((ioa, asdu.cause))
        if not commanded and {VOLTAGE, BREAKER} <= {ioa for ioa, _ in seen}:
            commanded = True
            master.send(45, SWITCH, "01")
            show("<-", "request", SWITCH, TEXTS[SWITCH](1))


def main():
    parser = argparse.ArgumentParser(prog="./dev demo", description=__doc__)
    parser.add_argument("--seconds", type=float, default=math.inf, help="stop after so many seconds")
    seconds = parser.parse_args().seconds
    for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(stop, signal.default_int_handler)

    seen = set()
    try:
        with contextlib.ExitStack() as cleanup:
            measure(device := ModbusSlave())
            device.listen(DEVICE_PORT)
            start_gateway(cleanup)
            print(WELCOME)
            # From an address of its own: a second connection from 127.0.0.1 would replace the first.
            converse(Iec104Master(source="127.0.0.2").start(), device, seen, time.monotonic() + seconds)
    except KeyboardInterrupt:
        if seconds == math.inf:
            return
    except (OSError, EOFError) as error:
        sys.exit(f"The demo failed: {error}")
    if not {(VOLTAGE, 3), (SWITCH, 7), (SWITCH, 10)} <= seen or not device.coils[0]:
        sys.exit("The values or the command's confirmation did not arrive.")


if __name__ == "__main__":
    main()
