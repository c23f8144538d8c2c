"""The README's first command, and its road from a Modbus device to a control centre over each kind of link."""

import json
import os
import re
import signal
import struct
import subprocess
from pathlib import Path

import pytest

from support import BUILD, EXAMPLES, REPO, iec101_master, tls, wait_for
from support.iec104_master import Iec104Master
from support.modbus_slave import ModbusSlave
from support.programs import BOARD_ROOT


def demo(*arguments, build=BUILD):
    return subprocess.Popen([REPO / "dev", "demo", *arguments], env=os.environ | {"QUORIN_BUILD": str(build)},
                            stdout=subprocess.PIPE, text=True)


def conversation(text):
    """The lines of a control centre's conversation, without their times and measured values."""
    return [re.sub(r"\d+\.\d+", "#", line[8:]) for line in text.splitlines() if re.match(r"\d\d:\d\d:\d\d  [-<]", line)]


@pytest.mark.parametrize("seconds, status", [("15", 0), ("0", 1)])
def test_a_timed_demo_succeeds_only_if_everything_arrived(seconds, status):
    output, _ = (run := demo("--seconds", seconds)).communicate()
    assert run.returncode == status and "general interrogation" in output
    if status == 0:
        # Voltage and power change as they will; everything else comes in a fixed order.
        shown, readme = conversation(output), conversation((REPO / "README.md").read_text())
        fixed = [[line for line in lines if not re.search("spontaneous .* (voltage|power)", line)]
                 for lines in (shown, readme)]
        assert fixed[0][:len(fixed[1])] == fixed[1] and set(readme) <= set(shown)


@pytest.mark.skipif(not BOARD_ROOT, reason="only an emulated board has a root of its own")
def test_an_emulated_demo_finds_the_boards_root_under_its_own_tmp():
    """A checkout under /tmp has its board's root there too, and the demo covers /tmp with a folder of its own."""
    checkout = Path("/tmp/checkout")
    for name in ("build", "root"):
        (checkout / name).mkdir(parents=True)
    emulator = Path("/tmp/emulator")
    emulator.write_text((BUILD / "emulator").read_text().replace(str(BOARD_ROOT), str(checkout / "root")))
    for source, target in ((BUILD, "build"), (BOARD_ROOT, "root"), (emulator, "build/emulator")):
        subprocess.run(["mount", "--bind", source, checkout / target], check=True)
    output, _ = (run := demo("--seconds", "15", build=checkout / "build")).communicate()
    assert run.returncode == 0 and "general interrogation" in output, output[-2000:]


def test_the_demo_serves_the_users_clients_and_leaves_nothing_behind(redis):
    run = demo()
    next(line for line in run.stdout if "breaker closed" in line)
    assert (1003, 1) in [pair for asdu in Iec104Master().start().interrogate() for pair in asdu.values]
    subprocess.run("mbpoll -1 -0 -p 15021 -t 0 -r 0 127.0.0.1 0".split(), check=True, stdout=subprocess.DEVNULL)
    next(line for line in run.stdout if "breaker open" in line)

    run.send_signal(signal.SIGINT)
    assert run.wait() == 0
    assert subprocess.run(["pgrep", "-f", "/run/build/|unixsocket:"]).returncode == 1
    assert redis("DBSIZE") == 0 and not Path("/tmp/protocol_connections").exists()


@pytest.mark.parametrize("link", ["tls", "serial"])
def test_values_and_commands_pass_between_device_and_control_centre(redis, programs, serial_port, link):
    device = ModbusSlave().listen(15020)
    configuration = json.loads((EXAMPLES / "demo/iec104-publisher.json").read_text())
    if link == "tls":
        ca = tls.Authority("ca")
        ca.issue("gateway")
        files = {"local_cert_name": "gateway.pem", "local_keyfile_name": "gateway.key", "ca_cert_name": "ca.pem"}
        programs.start("iec104-publisher", configuration | files | {"tls": 1})
        master = Iec104Master(tls.connect(2404, ca.issue("scada"), ca)).start()
    else:
        line = serial_port()
        programs.start("iec101-publisher", iec101_master.config(line.path, configuration["stations"][0]["signals"]))
        master = iec101_master.Iec101Master(line).reset()
    programs.start("modbus-collector", EXAMPLES / "demo/modbus-collector.json")

    device.holding[:2] = struct.unpack(">2H", struct.pack(">f", 231.5))
    wait_for(lambda: (1001, 231.5) in master.receive().values, "the new voltage")
    master.send(45, 2001, "01")
    answers = (asdu.head for asdu in iter(master.receive, None) if asdu.type == 45)
    assert [next(answers), next(answers)] == [(45, 7, False), (45, 10, False)]
    assert device.writes == [(5, 0, [1])]
