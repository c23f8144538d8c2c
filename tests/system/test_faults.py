"""Every daemon runs between live peers while things go wrong.

Only `assert_works` switches ON, and counts those commands itself; the commands that a fault hits are OFF.
"""

import contextlib
import os
import random
import re
import signal
import time

import pytest

from support import clockmux, sandbox, tracker
from support.cable import TcpCable
from support.control_centres import GOOD
from support.field_devices import OFF
from support.whole_gateway import WholeGateway
from support.wire import TcpStream

pytestmark = pytest.mark.timeout(400)

NO_COMMANDS = [b"", b"junk", b",,,", b"\0\xff\xfe\r\n", b"x" * 100_000, b"%s%n%s", b"nan,0", b"nan,0,cot=6,qu=1",
               b"1,0,cot=x", b"on,0,cot=6"]
WILD_RECORDS = [b"inf,0", b"-1e308,18446744073709551615,type=sp", b"1e999,-1", b"1,99999999999999999999999",
                b"1,1,cot=99999999999,qu=-1,ioa=x,asdu=,org=1e9,type=?,sq=x,=,", b"1,1," + b"a=b," * 10_000]


@pytest.fixture
def gateway(redis, programs, board):
    gateway = WholeGateway(redis, programs, board)
    gateway.assert_works()
    return gateway


def switched_off(gateway):
    """How often, for each collector whose device was."""
    return {device.program: device.commands.count(OFF) for device in gateway.devices if OFF in device.commands}


def switch_all_off(gateway):
    """Returns once every publisher has passed its command on."""
    passed = gateway.redis.subscribe("tag/*/switch/rout")
    for route in gateway.routes:
        gateway.command(route, OFF)
    gateway.wait(lambda: passed.messages.qsize() >= len(gateway.routes), "the commands in Redis")


def test_redis_restarts(gateway):
    switch_all_off(gateway)
    gateway.redis.restart()
    gateway.restarting = True
    gateway.assert_works()
    assert set(switched_off(gateway).values()) <= {1}


def test_daemons_that_are_back_before_redis_do_not_stay_deaf(gateway):
    names = [peer.program for peer in gateway.devices + gateway.centres]
    gateway.redis.stop()
    gateway.stop(names, signal.SIGKILL)
    gateway.start(names)
    gateway.redis.start()
    gateway.restarting = True
    gateway.assert_works()


def test_junk_on_every_topic(gateway):
    redis = gateway.redis
    for channel in redis("PUBSUB", "CHANNELS"):
        is_command = channel.endswith(("/rout", "/in", "/cmd"))
        redis.pipeline([("PUBLISH", channel, text) for text in NO_COMMANDS + ([] if is_command else WILD_RECORDS)])
    for key in ("events/cc1", "events/s1", *(device.value_topic for device in gateway.devices)):
        redis("LPUSH", key, *NO_COMMANDS, *WILD_RECORDS)
    redis.publish("sms/switch/cmd", "1,0")  # some of the junk is a record, and may have switched the alarms off
    gateway.assert_works()
    assert [len(device.commands) for device in gateway.devices] == [2] * len(gateway.devices)


def test_garbage_on_every_port(gateway):
    noise = random.Random(1).randbytes
    beginnings = [bytes.fromhex(text) for text in ("", "68FD", "0564FF", "0300FFFF", "000100000000", "00010000FFFF")]
    for beginning in beginnings:
        with clockmux.connect() as bus, contextlib.suppress(OSError):
            bus.sendall(beginning + noise(2000))
    for peer in gateway.devices + gateway.centres:
        peer.cable.inject(noise(2000))
    for port in [centre.port for centre in gateway.centres if isinstance(centre.cable, TcpCable)]:
        for beginning in beginnings:
            with contextlib.closing(TcpStream.connect(port)) as stream, contextlib.suppress(OSError):
                stream.write(beginning + noise(2000))
    gateway.assert_works()
    assert [len(device.commands) for device in gateway.devices] == [2] * len(gateway.devices)


def cut_the_answers_to_a_command(gateway, lasting):
    for device in gateway.devices:
        device.cable.cut_in_mid_frame(True, when=lambda device=device: OFF in device.commands, lasting=lasting)
    switch_all_off(gateway)
    for device in gateway.devices:
        gateway.wait(lambda: device.cable.cuts, f"the cut at {device.program}")


def test_a_command_whose_answer_is_cut_off_runs_once(gateway):
    cut_the_answers_to_a_command(gateway, lasting=False)
    gateway.assert_works()
    assert switched_off(gateway) == {device.program: 1 for device in gateway.devices}


def test_a_lost_device_shows_and_gets_no_command_late(gateway):
    cut_the_answers_to_a_command(gateway, lasting=True)
    for route in gateway.routes:
        gateway.wait(lambda: route.readings[-1][1] != GOOD, f"the loss of quality between {route}")

    answers = {device: gateway.redis.subscribe(device.switch_topics["output_topic"])
               for device in gateway.devices if device.refuses_while_down}
    switch_all_off(gateway)
    for subscription in answers.values():
        subscription.until(lambda record: "cotn" in record)
    for device in gateway.devices:
        device.cable.mend()
    gateway.assert_works()
    assert switched_off(gateway) == {device.program: 1 for device in gateway.devices}


def test_a_command_cut_off_on_its_way_in_never_runs(gateway):
    for route in gateway.routes:
        cuts = route.centre.cable.cuts
        gateway.wait(lambda: route.centre.can_command(route.device), f"the control centre of {route}")
        route.centre.cable.cut_in_mid_frame(towards_program=True, lasting=False)
        with contextlib.suppress(EOFError, OSError):
            route.centre.command(route.device, OFF)
        gateway.wait(lambda: route.centre.cable.cuts > cuts, f"the cut at {route.centre.program}")
        route.centre.link = None  # as a control centre that has lost its link: it connects again
    gateway.assert_works()
    assert switched_off(gateway) == {}


def test_events_outlast_a_cut_link_to_the_control_centre(gateway):
    values = [1, 2, 3, 4]  # as many as the smallest buffer holds, which is that of DNP3
    for centre in gateway.centres:
        centre.cable.cut_in_mid_frame(towards_program=False)
    for value in values:
        for device in gateway.devices:
            device.measure(value)
        for device in gateway.devices:
            gateway.wait(lambda: gateway.redis.newest(device.value_topic).value == value, f"{value} of {device.program}")
    for centre in gateway.centres:
        gateway.wait(lambda: centre.cable.cuts, f"the cut at {centre.program}")
        centre.cable.mend()

    for route in gateway.routes:
        gateway.wait(lambda: route.readings[-1] == (values[-1], GOOD), f"the last event between {route}")
        if route.centre.keeps_events:
            assert list(dict.fromkeys(value for value, _ in route.readings if value in values)) == values, route
    gateway.assert_works()


@pytest.mark.parametrize("how", [signal.SIGTERM, signal.SIGKILL], ids=lambda how: how.name)
@pytest.mark.parametrize("side", ["collectors", "publishers"])
def test_programs_are_stopped_in_mid_work(gateway, side, how):
    peers, others = (gateway.devices, gateway.SERVICES) if side == "collectors" else (gateway.centres, [])
    for peer in peers:
        for route in gateway.routes:
            if peer in (route.device, route.centre):
                route.device.measure(7)
                gateway.command(route, OFF)
        gateway.stop([peer.program], how)
    gateway.stop(others, how)
    gateway.start([peer.program for peer in peers] + others)
    gateway.assert_works()
    assert set(switched_off(gateway).values()) <= {1}


def test_a_command_to_a_stopped_collector_is_never_run(gateway):
    collectors = [device.program for device in gateway.devices]
    gateway.stop(collectors, signal.SIGTERM)
    switch_all_off(gateway)
    gateway.start(collectors)
    gateway.assert_works()
    assert switched_off(gateway) == {}


def test_a_full_status_folder_stops_no_link(redis, programs, board):
    # On the board /tmp is RAM, shared with what cloud-uplink buffers there.
    tracker.FOLDER.mkdir()
    sandbox.mount("tmpfs", tracker.FOLDER, "tmpfs", options="size=64k")
    with contextlib.suppress(OSError), (tracker.FOLDER / "filler").open("wb") as filler:
        while True:
            filler.write(bytes(4096))
            filler.flush()
    started = time.monotonic()
    gateway = WholeGateway(redis, programs, board)
    gateway.assert_works()
    lost_and_found = [peer for peer in gateway.devices + gateway.centres if isinstance(peer.cable, TcpCable)]

    def cut_every_link():
        for peer in lost_and_found:
            peer.cable.cut()
        for peer in lost_and_found:
            peer.cable.mend()
        gateway.assert_works()

    cut_every_link()
    # Each file is written at every change, and its failure logged once a minute.
    complaint = re.compile(f"Connection tracker file cannot be opened: ({tracker.FOLDER}/[^:]+): No space left on device")
    minutes = 1 + int((time.monotonic() - started) / 60)
    for name in ("modbus-publisher", "iec104-collector", "modbus-collector", "dnp3-publisher"):
        files = complaint.findall(gateway.daemons[name].stdout)
        assert files and max(map(files.count, files)) <= minutes, (name, files)

    (tracker.FOLDER / "filler").unlink()
    cut_every_link()
    # A file is named for its program, whose name has its own capitals.
    written = lambda: {name.rsplit("-", 2)[0].lower() for name in os.listdir(tracker.FOLDER)}
    expected = {peer.program for peer in lost_and_found} - {"fieldreader"}
    gateway.wait(lambda: written() >= expected, f"the status files of {expected}")
