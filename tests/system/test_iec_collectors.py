"""How the three IEC 60870-5 collectors start and end, and what none of them sends."""

import pytest

from support import EXAMPLES, tracker, wait_for
from support.iec_collectors import devices, signal, station_101, station_103, station_104, status
from support.iec_outstations import Outstation101, Outstation103, Outstation104, SerialLine

PORT = "/dev/ttyS0"


@pytest.mark.parametrize("protocol, topic, stop_status", [(101, "feeder", 0), (103, "relay", 15), (104, "plant", 0)])
def test_the_example_runs_until_stopped_or_redis_is_lost(redis, programs, serial_port, protocol, topic, stop_status):
    name = f"iec{protocol}-collector"
    if protocol == 104:
        Outstation104().listen()
    else:
        SerialLine(serial_port(PORT), Outstation101() if protocol == 101 else Outstation103())

    def hosts():
        kind = "TCP" if protocol == 104 else "SERIAL"
        return list(tracker.hosts(f"IEC{protocol}-collector-0-{kind}").values())

    program = programs.start(name, EXAMPLES / f"{name}.json")
    record = redis.wait_record(f"{topic}/link/out", lambda record: record.value == 1)
    assert record.untimed == "1.000000,asdu=0,cot=3,fan=0,ioa=0,sin=0,type=dp"
    assert hosts() == ["true"]
    assert program.stop() == stop_status
    assert hosts() == ["false"] and not program.ready_file.exists()

    program = programs.start(name, EXAMPLES / f"{name}.json")
    redis.restart()
    assert program.wait_exit() == 2
    assert hosts() == ["false"]


def test_starts_that_lead_nowhere(redis, programs, serial_port):
    serial_port(PORT)

    def check(protocol, config, exit_status, text, ready=False):
        program = programs.start(f"iec{protocol}-collector", config, "-d7", ready=False)
        assert (program.wait_exit(), program.ready_file.exists()) == (exit_status, ready), text
        assert text in program.stdout

    check(101, station_101(PORT, enable=False), 0, "Device is disabled, stopping")
    check(103, devices(station_103(PORT, enable=False)), 0, "No enabled stations, stopping")
    check(104, devices(station_104(enable=False)) | {"stations": [station_104()]}, 0, "Loaded 0 clients.", ready=True)
    check(101, station_101("/dev/none"), 2, "Exiting with code 2")
    check(103, devices(station_103("/dev/none")), 3, "Failed to start")
    check(101, station_101(PORT, link_address=256), 2, "link_address must be from 0 to 255")
    check(103, devices(station_103(PORT, link_address=256)), 2, "link_address must be from 0 to 255")
    check(101, station_101(PORT, cot_size=3), 2, "cot_size must be from 1 to 2")
    check(101, station_101(PORT, alias=None, device_alias="a"), 2, "scan_rate_ms")
    check(103, {"1": station_103(PORT, alias=None, device_alias="a")}, 2, "scan_rate_ms")
    check(103, {"one": station_103(PORT)}, 2, "must be its link address")
    check(103, devices(station_103(PORT, signal("x", 1, "?", fleeting=1))), 2, "Failed to load fleet signals: ")
    check(104, {"stations": [station_104(ioa_size=4)]}, 2, "ioa_size must be from 1 to 3")
    check(104, "{", 2, "config.json")
    assert programs.run("iec103-collector", "-c", "").status == 1

    redis.stop()
    check(101, station_101(PORT), 2, "Redis cannot be reached")
    check(103, devices(station_103(PORT, status("link"))), 3, "Failed to start")
    check(104, devices(station_104()), 2, "Station a is left out")


@pytest.mark.parametrize("protocol", [101, 103, 104])
def test_a_deactivation_never_leaves(redis, programs, serial_port, syslog, protocol):
    breaker = signal("breaker", 45, 16, function=160)
    if protocol == 104:
        station = Outstation104().listen()
        config = devices(station_104(breaker))
    else:
        station = Outstation101() if protocol == 101 else Outstation103()
        port = SerialLine(serial_port(), station).path
        config = station_101(port, breaker) if protocol == 101 else devices(station_103(port, breaker))
    programs.start(f"iec{protocol}-collector", config, "-d7")
    station.wait_interrogated()

    answers = redis.subscribe("breaker/out")
    for text in ("0,0,cot=8", "0,0,cot=8,se", "1,0,cot=6"):
        redis.publish("breaker/in", text)
    answers.until(lambda record: record.attributes.get("cot") == "10" and record.value == 1)
    assert len(station.commands) == 1
    # Warned once each, in the log that is kept: the 104 collector's console leaves the command exchange out.
    def warnings():
        return [level for _, level, _, text in syslog.entries if "deactivation" in text]
    wait_for(lambda: len(warnings()) >= 2, "the warnings")
    assert warnings() == [4, 4]
