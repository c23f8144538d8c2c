import time

import pytest

from support import tshark, wait_for
from support.iec_collectors import devices, signal, station_103, status
from support.iec_outstations import Outstation103, SerialLine
from support.redis import Record

NAME = "iec103-collector"
MEASURANDS = "09 04 02 01 A0 94 0000 0000 F8FF 0D00"


def point(name, asdu_type, address, **keys):
    return signal(name, asdu_type, address, function=160, **keys)


def is_command(frame):
    return frame[0] == 0x68 and frame[6] == 20


def start(programs, serial_port, *signals, **keys):
    station = Outstation103()
    line = SerialLine(serial_port(), station)
    program = programs.start(NAME, devices(station_103(line.path, *signals, **keys)), "-d7", "-r")
    station.wait_interrogated()
    return station, line, program


def topical(redis, name):
    return redis.wait_record(f"{name}/out", lambda record: "nt" not in record)


def test_start_up_and_data(redis, programs, serial_port):
    signals = [point("third", 9, 148, position=2), point("fourth", 9, 148, position=3), point("state", 1, 16),
               point("trip", 2, 68), point("distance", 4, 73)]
    station, line, _ = start(programs, serial_port, *signals, asdu_address=9, gi_interval_sec=0,
                             time_sync_interval_sec=0)
    station.wait_polls()
    assert bytes(station.controls[:7]).hex(" ") == "40 7b 49 53 73 5a 7b"
    assert station.received[0][:6].hex(" ") == "06 81 08 01 ff 00" and station.received[1].hex() == "07810901ff0001"

    line.piecewise = True
    station.report("01 81 0B 01 A0 10 02 9B4E0D16 05", "02 81 01 01 A0 44 01 1000 3412 9B4E0D16 00",
                   "04 81 01 01 A0 49 0000C03F 1000 0700 9B4E0D16", MEASURANDS)
    assert topical(redis, "fourth").untimed == "1.000000,asdu=1,cot=1,ioa=148,ov,type=int"
    assert [redis.newest(f"{name}/out").untimed for name in ("third", "state", "trip", "distance")] == [
        "-1.000000,asdu=1,cot=1,ioa=148,type=int",
        "2.000000,asdu=1,ioa=16,sin=5,type=dp",
        "1.000000,asdu=1,cot=3,fan=4660,ioa=68,sin=0,type=dp",
        "1.500000,asdu=1,cot=3,fan=7,ioa=73,type=float"]
    stamp = redis.newest("trip/out").time
    assert stamp % 86400000 == 1700000000123 % 86400000 and -3600 <= time.time() - stamp / 1000 < 86400
    assert {"255 0 0", "160 148 0", "160 148 3", "160 16 0"} <= set(redis("SMEMBERS", "iec-autolist/a"))
    assert len(station.received) == 2
    tshark.assert_well_formed(line.conversation, 2404, "iec60870_5_103", decode_as="iec60870_5_103")


def test_fleeting_points_and_periodic_requests(redis, programs, serial_port):
    records = redis.subscribe("trip/out")
    fleeting = point("trip", 1, 68, fleeting=True, normalise_time_ms=300, gi=True)
    station, _, _ = start(programs, serial_port, fleeting, point("plain", 1, 68), gi_interval_sec=1,
                          time_sync_interval_sec=1)
    assert [records.next().untimed, records.next().untimed] == [
        "1.000000,cot=3,nt", "1.000000,asdu=1,cot=20,ioa=68,type=dp"]

    reported = time.time() * 1000
    station.report("01 81 01 01 A0 44 02 9B4E0D16 00")
    on, off = (records.until(lambda record: record["cot"] == "3") for _ in range(2))
    assert (on.value, off.value, off.attributes) == (2, 1, on.attributes) and off.time >= reported + 299
    assert "nt" in redis.newest("plain/out")
    station.wait_interrogated(2)
    wait_for(lambda: sum(asdu[0] == 6 for asdu in station.received) >= 2, "another clock synchronisation")


def test_one_of_two_stations_falls_silent(redis, programs, serial_port):
    first, second = Outstation103(1), Outstation103(5)
    first.interrogated = [MEASURANDS]
    line = SerialLine(serial_port(), first, second)
    one = station_103(line.path, point("x", 9, 148, position=2), point("breaker", 45, 16), status("link"),
                      status("run", "device_running"), poll_timeout_ms=400)
    # Only the line settings of the lowest address count.
    five = station_103("/dev/none", point("y", 9, 148, position=3), link_address=5, alias="b")
    program = programs.start(NAME, devices(five, one))
    topical(redis, "x")
    assert redis.newest("link/out").value == redis.newest("run/out").value == 1

    first.silent = True
    assert redis.wait_record("x/out", lambda record: "nt" in record).untimed == (
        "-1.000000,asdu=1,cot=3,ioa=148,nt,type=int")
    assert redis.newest("link/out").value == 2
    answers = redis.subscribe("breaker/out")
    redis.publish("breaker/in", "2,5,cot=6")
    assert answers.next().text == "2.000000,5,cot=7,cotn"
    first.wait_polls(1)
    before_reset = first.controls[:first.controls.index(0x40, 5)]
    assert len(set(before_reset[-4:])) == 1 and before_reset[-5] != before_reset[-4]
    second.report(MEASURANDS)
    topical(redis, "y")

    first.silent = False
    topical(redis, "x")
    assert redis.newest("link/out").value == 1 and not first.commands
    assert program.stop() == 15
    assert (redis.newest("link/out").value, redis.newest("run/out").value) == (3, 2)


def test_each_command_runs_once(redis, programs, serial_port):
    station, _, program = start(programs, serial_port, point("breaker", 46, 16),
                                point("breaker", 46, 16, output_topic="o"), poll_timeout_ms=500, poll_retry_count=20)
    answers = redis.subscribe("breaker/out")
    station.tampering = [(is_command, lambda answer: b"")]
    for text in ("text", "nan,0", "1,0,cot=x", "1,0,cot=20", "2,0,qu=1"):
        redis.publish("breaker/in", text)
    assert [answers.next().untimed, answers.next().untimed] == [
        "2.000000,cmd,cot=7,qu=1,type=dp", "2.000000,asdu=1,cmd,cot=10,ioa=16,qu=1,sin=0,type=dp"]
    assert len(set(filter(is_command, station.requests))) == 1
    # A text that is no record has no value.
    program.wait_output("Ignoring command: nan", count=2)
    assert "Unknown request" not in program.stdout

    station.refusing = True
    redis.publish("breaker/in", "2,0")
    assert [answers.next().untimed, answers.next().untimed] == [
        "2.000000,cmd,cot=7,type=dp", "2.000000,cmd,cot=7,cotn,type=dp"]

    station.refusing, station.command_cause = False, 21
    redis.publish("breaker/in", "1,0")
    assert [answers.next()["cot"], answers.next()["cotn"]] == ["7", "1"]
    assert [asdu.hex() for asdu in station.commands] == ["14811401a0100200", "14811401a0100100"]
    assert station.controls.count(0x40) == 1


@pytest.mark.parametrize("retries", [1, 3])
def test_a_refused_command_costs_the_link_nothing(redis, programs, serial_port, retries):
    station, _, program = start(programs, serial_port, point("breaker", 46, 16), status("link"),
                                poll_retry_count=retries)
    answers = redis.subscribe("breaker/out")
    station.refusing = True
    redis.publish("breaker/in", "2,0")
    assert [answers.next().untimed, answers.next().untimed] == [
        "2.000000,cmd,cot=7,type=dp", "2.000000,cmd,cot=7,cotn,type=dp"]

    # The relay counted the refused frame, so only a poll with the other FCB is a new one to it.
    station.refusing = False
    redis.publish("breaker/in", "1,0")
    assert [answers.next()["cot"], answers.next()["cot"]] == ["7", "10"]
    assert [asdu.hex() for asdu in station.commands] == ["14811401a0100100"]
    assert program.stdout.count("NACK confirmation received") == 1 and "Error count: 2" not in program.stdout
    assert station.controls.count(0x40) == 1 and redis.newest("link/out").value == 1


def test_a_relay_without_room_runs_each_command_once(redis, programs, serial_port):
    station, _, program = start(programs, serial_port, point("breaker", 46, 16), point("trip", 46, 17),
                                status("link"), poll_retry_count=1)
    answers = redis.subscribe("breaker/out", "trip/out")
    # Each command leaves the relay without room for two more answers, the acknowledgement of that command included.
    station.busy_answers = 2
    redis.publish("breaker/in", "2,0")
    redis.publish("trip/in", "1,0")
    seen = []
    for _ in range(4):
        channel, text = answers.next_message()
        assert "cotn" not in Record.parse(text), (channel, text)
        seen.append((channel, Record.parse(text)["cot"]))
    assert sorted(seen) == [("breaker/out", "10"), ("breaker/out", "7"), ("trip/out", "10"), ("trip/out", "7")]
    assert [asdu.hex() for asdu in station.commands] == ["14811401a0100200", "14811401a0110100"]
    assert not station.overflowed and "DFC indicates an overflow condition" in program.stdout
    assert station.controls.count(0x40) == 1 and redis.newest("link/out").value == 1


def test_select_before_operate(redis, programs, serial_port):
    redis.store("breaker/out", "1,0")
    station, _, _ = start(programs, serial_port, point("breaker", 46, 16, select_ms=100),
                          point("brief", 46, 17, select_ms=1, input_topic="brief/rout"))
    answers = redis.subscribe("breaker/out")

    def accepted(text):
        redis.publish("breaker/in", text)
        return "cotn" not in answers.next()

    assert not accepted("2,0")  # not selected
    assert not accepted("1,0,se")  # the present value
    assert accepted("2,0,se")
    assert not accepted("2,0,se")  # still selected
    assert not accepted("1,0")  # another value
    assert accepted("2,0") and answers.next()["cot"] == "10"
    assert not accepted("2,0")  # used up
    assert len(station.commands) == 1

    answers = redis.subscribe("brief/rin", "brief/out")
    redis.publish("brief/rout", "2,5,se")
    assert [answers.next_message() for _ in range(3)] == [("brief/rin", "2.000000,5,cot=7,se"),
                                                          ("brief/out", "2.000000,5,cot=7,se"),
                                                          ("brief/out", "2.000000,5,cot=10,cotn,se=0")]


def test_a_station_that_goes_down_forgets_its_selections(redis, programs, serial_port):
    redis.store("breaker/out", "1,0")
    station, _, _ = start(programs, serial_port, point("breaker", 46, 16, select_ms=100), status("link"),
                          poll_timeout_ms=300, poll_retry_count=1)
    answers = redis.subscribe("breaker/out")
    redis.publish("breaker/in", "2,0,se")
    assert "cotn" not in answers.next()

    station.silent = True
    redis.wait_record("link/out", lambda record: record.value == 2)
    station.silent = False
    redis.wait_record("link/out", lambda record: record.value == 1)
    redis.publish("breaker/in", "2,0")
    assert answers.next().untimed == "2.000000,cotn"
    station.wait_polls()
    assert not station.commands


def test_polling_goes_on_after_redis_refuses_a_value_and_after_noise(redis, programs, serial_port):
    redis("SET", "wrong/out", "no list")
    # A command type keeps the key out of the not-topical marking at start.
    station, _, program = start(programs, serial_port, point("wrong", 46, 148), point("x", 9, 148, position=2),
                                poll_timeout_ms=500)
    station.tampering = [(lambda frame: True, lambda answer: b"\xE5" + answer)]
    station.report(MEASURANDS)
    assert topical(redis, "x").value == -1
    assert "Element 160 148 0 not stored: WRONGTYPE" in program.stdout
    assert "Invalid bytes found in buffer" in program.stdout
