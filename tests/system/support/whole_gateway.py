"""The daemons running together between live devices and control centres, wired as docs/wiring.md says.

    gateway = WholeGateway(redis, programs, board)
    gateway.assert_works()
"""

import itertools
import time
from dataclasses import dataclass
from pathlib import Path

from support import DEADLINE, EXAMPLES, wait_for
from support.cable import SerialCable
from support.clockmux import Clockmux
from support.control_centres import GOOD, Centre, Dnp3Centre, Iec101Centre, Iec104Centre, Iec61850Centre, ModbusCentre
from support.field_devices import (ON, Device, Dnp3Device, FieldreaderDevice, Iec101Device, Iec103Device, Iec104Device,
                                   Iec61850Device, ModbusDevice)
from support.upload_servers import TOPIC as UPLINK_TOPIC
from support.upload_servers import HttpReceiver

PATIENCE = 3 * DEADLINE  # one wait may span the start of every daemon, under the sanitizers


@dataclass
class Route:
    """One device, as one control centre sees it."""

    device: Device
    centre: Centre

    def __str__(self):
        return f"{self.device.program} and {self.centre.program}"

    @property
    def readings(self):
        return self.centre.readings[self.device]

    @property
    def answers(self):
        return self.centre.answers[self.device]


class Gateway:
    """Collectors and publishers. A pair is (device, class of the centre, whether the centre sends double commands)."""

    def __init__(self, redis, programs, pairs):
        self.redis, self.programs = redis, programs
        self.devices = [device for device, _, _ in pairs]
        centres = {kind: kind({device: double for device, other, double in pairs if other is kind})
                   for kind in dict.fromkeys(kind for _, kind, _ in pairs)}
        self.centres = list(centres.values())
        self.routes = [Route(device, centres[kind]) for device, kind, _ in pairs]
        self.daemons = {}
        self.restarting = False  # while set, a daemon that fails is started again, as the service manager does
        self._stopped = set()
        self._peers = {peer.program: peer for peer in self.centres + self.devices}
        # Publishers first: they miss what is published before they listen.
        for peers in (self.centres, self.devices):
            self.start([peer.program for peer in peers])

    def start(self, names):
        self.daemons |= {name: self._launch(name) for name in names}
        self._stopped.difference_update(names)
        for name in self._peers.keys() & names:
            daemon = self.daemons[name]
            wait_for(lambda: daemon.ready_file.exists() or not daemon.running, f"the start of {name}", PATIENCE)

    def _launch(self, name):
        peer = self._peers[name]
        if isinstance(peer.cable, SerialCable):
            peer.cable.forget()
        return self.programs.start(name, peer.config(), "-d4", ready=False)

    def stop(self, names, how):
        self._stopped.update(names)
        for name in names:
            self.daemons[name].process.send_signal(how)
        for name in names:
            self.daemons[name].wait_exit()

    def poll(self):
        ended = {name: daemon.status for name, daemon in self.daemons.items()
                 if not daemon.running and name not in self._stopped}
        assert all(self.restarting and status > 0 for status in ended.values()), f"ended with a status: {ended}"
        self.start(list(ended))
        for centre in self.centres:
            centre.poll()

    def wait(self, condition, what, meanwhile=lambda: None):
        """Keeps the control centres going until the condition holds. meanwhile() runs at once, then every second."""
        due = 0

        def attempt():
            nonlocal due
            if time.monotonic() >= due:
                meanwhile()
                due = time.monotonic() + 1
            self.poll()
            return condition()
        return wait_for(attempt, what, PATIENCE)

    def assert_carries(self, route, values):
        """The device measures one value after the other until one arrives: the first may find no link or listener."""
        measured = []

        def measure():
            measured.append((next(values), GOOD))
            route.device.measure(measured[-1][0])
        self.wait(lambda: route.readings and route.readings[-1] in measured, f"a value between {route}", measure)

    def wait_commandable(self, route):
        topic = route.device.switch_topics["input_topic"]
        self.wait(lambda: self.redis("PUBSUB", "NUMSUB", topic)[1], f"a subscriber of {topic}")

    def command(self, route, position):
        self.wait(lambda: route.centre.can_command(route.device), f"the control centre of {route}")
        route.centre.command(route.device, position)


class WholeGateway(Gateway):
    """Every daemon. The services run on their example configurations. Devices are polled every `poll_ms`."""

    PAIRS = [(ModbusDevice, Iec104Centre), (FieldreaderDevice, Iec61850Centre), (Iec101Device, Dnp3Centre),
             (Iec103Device, Iec104Centre), (Iec104Device, ModbusCentre), (Dnp3Device, Iec101Centre),
             (Iec61850Device, Iec101Centre)]
    SERVICES = ["clockmuxd", "cloud-uplink", "event-journal", "sms-notifier", "system-probe"]
    RELAY, JOURNAL = Path("/sys/class/leds/qimbox:relay/brightness"), Path("/root/device_events")

    def __init__(self, redis, programs, board, poll_ms=50):
        devices = [kind(poll_ms=poll_ms) for kind, _ in self.PAIRS]
        super().__init__(redis, programs, [(device, centre, device.double) for device, (_, centre) in zip(devices, self.PAIRS)])
        board.write("/var/run/board/duid", 7)
        board.write(self.RELAY, 0)
        self.JOURNAL.touch()
        self.clock, self.portal, self.sms = Clockmux(programs, board), HttpReceiver(), board.tool("/usr/bin/sms-dispatch")
        self._values, self._checks = itertools.count(1000), 0
        self.start(self.SERVICES)

    def _launch(self, name):
        if name == "clockmuxd":
            return self.clock.start(iec104=1).daemon
        if name in self.SERVICES:
            return self.programs.start(name, EXAMPLES / f"{name}.json", "-d4", ready=None)
        return super()._launch(name)

    def assert_works(self):
        """Every daemon does its job. Each device is switched ON, and has been exactly once for each call so far."""
        self._checks += 1
        for route in self.routes:
            self.assert_carries(route, self._values)
            self.wait_commandable(route)
            self.command(route, ON)
        for route in self.routes:
            self.wait(lambda: route.device.commands.count(ON) >= self._checks, f"a command between {route}")
        self._assert_services_work(next(self._values))
        assert {str(route): route.device.commands.count(ON) for route in self.routes} == {
            str(route): self._checks for route in self.routes}

    def _assert_services_work(self, value):
        def feed(topic, values, condition, what):
            self.wait(condition, what, lambda: [self.redis.publish(topic, f"{each},1700000000000") for each in values])

        sent = len(self.sms.calls)
        feed("tag/io/door/out", [0, 1], lambda: len(self.sms.calls) > sent, "an SMS")
        feed("tag/meter/tariff/out", [value], lambda: f";{value}.0" in self.JOURNAL.read_text(), "the journal")
        feed(UPLINK_TOPIC, [value], lambda: any(f";{value}.0" in text for _, text in self.portal.files), "an upload")
        for temperature, off in [(90, False), (20, True)]:
            feed("tag/transformer/temperature/out", [temperature],
                 lambda: self.RELAY.read_text().strip() in (["0"] if off else ["1", "255"]), "the relay")
        assert self.clock.status
