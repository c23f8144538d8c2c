"""A measurement, a loss of quality and commands, from a device of one protocol to a control centre of another."""

import itertools

import pytest

from support.control_centres import GOOD, Dnp3Centre, Iec101Centre, Iec104Centre, Iec61850Centre, ModbusCentre
from support.field_devices import (OFF, ON, Dnp3Device, FieldreaderDevice, Iec101Device, Iec103Device, Iec104Device,
                                   Iec61850Device, ModbusDevice)
from support.whole_gateway import Gateway

# Whether the control centre and the device use double commands, and what the device does on an ON and then an OFF.
SINGLE = False, False, [ON, OFF]
DOUBLE = True, True, [ON, OFF]
DOUBLE_TO_DNP3 = True, False, [ON, ON]
DOUBLE_TO_COIL = True, False, [ON]  # a coil holds 0 and 1: the double ON (2) is refused, and OFF (1) switches on

# The device has 42, then 43 with the flaw, or loses its link. The last two columns are what the control centre hears
# of a command that is carried out (of the ON and of the OFF, where they differ), and of one that the device declines.
# The odd rows, such as a flaw that is served as good or an OFF that switches on, are those that docs/wiring.md warns
# of.
PAIRS = [
    (ModbusDevice, Iec104Centre, "link", (42, "NT"), SINGLE, "confirmed terminated", "confirmed failed"),
    (ModbusDevice, Iec101Centre, "link", (42, "NT"), DOUBLE_TO_COIL, ("confirmed failed", "confirmed terminated"),
     "confirmed failed"),
    (ModbusDevice, Dnp3Centre, "link", (42, "COMM_LOST"), SINGLE, "accepted", "accepted"),
    (FieldreaderDevice, Iec104Centre, "link", (None, "NT"), SINGLE, "confirmed terminated", "confirmed failed"),
    (FieldreaderDevice, Iec61850Centre, "link", (42, "questionable"), SINGLE, "accepted terminated", "accepted failed"),
    (Iec101Device, Iec104Centre, "invalid", (43, "IV"), DOUBLE, "confirmed terminated", "refused"),
    (Iec101Device, Dnp3Centre, "stale", (43, "COMM_LOST"), SINGLE, "accepted", "accepted"),
    (Iec101Device, Iec61850Centre, "stale", (43, "questionable"), DOUBLE, "accepted terminated", "accepted failed"),
    (Iec103Device, Iec104Centre, "invalid", (43, "IV NT"), DOUBLE, "confirmed terminated", "confirmed failed"),
    (Iec103Device, ModbusCentre, "invalid", (43, GOOD), DOUBLE, "accepted", "accepted"),
    (Iec103Device, Iec61850Centre, "link", (42, "questionable"), DOUBLE, "accepted terminated", "accepted failed"),
    (Iec104Device, Iec101Centre, "stale", (43, "NT"), SINGLE, "confirmed terminated", "refused refused"),
    (Iec104Device, ModbusCentre, "invalid", (None, "exception 2"), SINGLE, "accepted", "accepted"),
    (Iec104Device, Dnp3Centre, "invalid", (43, GOOD), DOUBLE, "accepted", "accepted"),
    (Dnp3Device, Iec104Centre, "stale", (43, "NT"), DOUBLE_TO_DNP3, "confirmed terminated", "bounced"),
    (Dnp3Device, Iec101Centre, "invalid", (43, GOOD), SINGLE, "confirmed terminated", "refused bounced"),
    (Dnp3Device, Iec61850Centre, "link", (42, "questionable"), SINGLE, "accepted terminated", "accepted failed"),
    (Iec61850Device, Iec104Centre, "invalid", (43, "IV"), DOUBLE, "confirmed terminated", "confirmed failed"),
    (Iec61850Device, Iec101Centre, "stale", (43, "NT"), SINGLE, "confirmed terminated", "confirmed failed"),
    (Iec61850Device, ModbusCentre, "stale", (None, "exception 2"), SINGLE, "accepted", "accepted"),
]


@pytest.mark.parametrize("device_kind, centre_kind, flaw, flawed, switching, done, declined", PAIRS,
                         ids=[f"{device.program} to {centre.program}" for device, centre, *_ in PAIRS])
def test_a_pair(redis, programs, device_kind, centre_kind, flaw, flawed, switching, done, declined):
    centre_is_double, device_is_double, positions = switching
    device = device_kind(device_is_double)
    gateway = Gateway(redis, programs, [(device, centre_kind, centre_is_double)])
    route, = gateway.routes
    gateway.assert_carries(route, itertools.repeat(42))
    gateway.wait_commandable(route)

    results, heard = redis.subscribe(device.switch_topics["output_topic"]), []
    done_on, done_off = done if isinstance(done, tuple) else (done, done)
    for position, device.refusing, answers in [(ON, False, done_on), (OFF, False, done_off), (ON, True, declined)]:
        gateway.command(route, position)
        results.until(lambda record: "cotn" in record or record.attributes.get("cot") == "10")
        heard += answers.split()
        gateway.wait(lambda: len(route.answers) >= len(heard), f"the answers {heard}")
        assert route.answers == heard
    assert device.commands == positions

    device.cable.cut() if flaw == "link" else device.measure(43, flaw)
    gateway.wait(lambda: route.readings[-1] != (42, GOOD), "the loss of quality")
    assert (route.readings[-1], route.answers) == (flawed, heard)
