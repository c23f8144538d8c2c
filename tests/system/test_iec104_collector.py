import struct
import threading
import time

import pytest

from support import tshark, wait_for
from support.iec_collectors import devices, signal, station_104, status
from support.iec_outstations import Outstation104, with_cause
from support.redis import Record

NAME = "iec104-collector"
STARTDT = bytes.fromhex("68 04 07 00 00 00")
AT_ONCE = dict(send_dt=False, time_sync_interval_sec=0)


def measurement(value, address=100):
    return bytes.fromhex("0D 01 03 00 0100") + address.to_bytes(3, "little") + struct.pack("<fB", value, 0)


def test_interrogation_data_and_commands(redis, programs):
    station = Outstation104().listen()
    station.interrogated = ["0D 82 14 00 0100 640000 0000C03F 00 00002040 80"]
    signals = [signal("x", 13, 100), signal("shadowed", 13, 100), signal("event", 30, 7),
               signal("breaker", 46, 5000, asdu_address=2), signal("odd", 120, 1), signal("far", 45, 1 << 24),
               signal("limit", 50, 6000, select_ms=20000)]
    programs.start(NAME, devices(station_104(*signals, originator=9, host="localhost")), "-d7", "-r")

    assert redis.wait_record("x/out").untimed == "1.500000,asdu=1,cot=20,ioa=100,org=0,type=float"
    sync, interrogation = wait_for(lambda: station.received[1:] and station.received)
    assert station.connections[0][0] == STARTDT
    assert sync[:9].hex() == "670106090100000000" and sync[15] == time.gmtime().tm_year - 2000
    assert interrogation.hex() == "64010609010000000014"

    station.report("1E 01 03 00 0100 070000 81 9B4E 0D 16 4E 0B 17")
    assert redis.wait_record("event/out").text == "1.000000,1700000000123,asdu=1,cot=3,ioa=7,iv,org=0,type=sp"
    assert sorted(redis("SMEMBERS", "iec-autolist/a")) == ["1 0", "1 101"]
    assert not redis.newest("shadowed/out")

    answers = redis.subscribe("breaker/out")
    for topic, text in [("breaker", "nan,0"), ("breaker", "1,0,qu=x"), ("odd", "1,0"), ("far", "1,0"), ("limit", "9,0"),
                        ("breaker", "2,0,se,qu=1,ioa=1"), ("limit", "2.5,0,se"), ("limit", "2.5,0")]:
        redis.publish(f"{topic}/in", text)
    assert answers.next()["cot"] == "7"  # a select is only confirmed
    wait_for(lambda: len(station.commands) == 2)
    assert [asdu.hex() for asdu in station.received[2:]] == ["2e010600020088130086", "3201060001007017000000204000"]
    assert answers.drain() == []
    tshark.assert_well_formed(station.conversation, 2404, "iec60870_104")


def test_more_frames_than_sequence_numbers(redis, programs):
    station = Outstation104(started=True).listen()
    programs.start(NAME, devices(station_104(signal("x", 13, 100), **AT_ONCE, gi_interval_sec=0, rwt=100, t2=900)))
    wait_for(lambda: station.connections)
    values = redis.subscribe("x/out")

    # Every tenth is a configured one, to keep the test short.
    station.report(*(measurement(n, 101 if n % 10 else 100) for n in range(33000)), segment=997)
    assert [values.next().value for _ in range(3300)] == list(range(0, 33000, 10))
    wait_for(lambda: len(station.confirmations) == 330)
    assert station.confirmations == [n % 32768 for n in range(100, 33001, 100)]


def test_a_failing_station_restarts_cleanly_and_alone(redis, programs):
    station, other = Outstation104(started=True).listen(), Outstation104(started=True).listen(2405)
    station.silent = True
    link = redis.subscribe("link/out")
    programs.start(NAME, devices(station_104(signal("x", 13, 100), status("link"), **AT_ONCE, t1=3),
                                 station_104(signal("y", 13, 100), **AT_ONCE, alias="b", port=2405)))

    assert link.next().value == 2  # the interrogation stayed unconfirmed
    station.silent = False
    station.wait_interrogated()
    for count, fail in enumerate([lambda: (station.write("68 12 00"), station.disconnect()),
                                  lambda: station.write("FF 04 07 00 00 00")], start=2):
        fail()
        link.until(lambda record: record.value == 2)
        station.wait_interrogated(count)
        assert station.connections[-1][0][2:6] == bytes(4)
        station.report(measurement(count))
        redis.wait_record("x/out", lambda record: record.value == count)

    other.report(measurement(7))
    assert redis.wait_record("y/out").value == 7 and len(other.connections) == 1


def test_an_unreachable_station_has_no_topical_values(redis, programs):
    station = Outstation104(started=True).listen()
    redis.store("junk/out", "no record")
    signals = [signal("x", 13, 100), signal("junk", 1, 1), signal("breaker", 45, 2), status("link")]
    nameless = station_104(status("named", "device_running"), alias="b", host="not a name")
    program = programs.start(NAME, devices(station_104(*signals, **AT_ONCE), nameless), "-d4")
    station.wait_interrogated()
    station.report(measurement(4))
    before = redis.wait_record("x/out")

    station.stop()
    after = redis.wait_record("x/out", lambda record: "nt" in record)
    assert (after.value, after.time, redis.newest("link/out").value) == (4, before.time, 2)
    assert redis.newest("junk/out").text == "nan,0,nt" and not redis.newest("breaker/out")
    assert redis.wait_record("named/out").value == 2
    answers = redis.subscribe("breaker/out")
    redis.publish("breaker/in", "1,0")
    assert answers.next().untimed == "1.000000,cot=7,cotn"
    program.wait_output("Refusing command (not connected)")


@pytest.mark.parametrize("answered, ending", [([], "cot=7,cotn"), ([7], "cot=10,cotn"), ([7, 10], None)])
def test_a_command_that_the_lost_link_leaves_without_termination_is_refused(redis, programs, answered, ending):
    station = Outstation104(started=True).listen()
    station._execute = lambda asdu: answered and station.report(*(with_cause(asdu, cause) for cause in answered))
    programs.start(NAME, devices(station_104(signal("x", 13, 100), signal("breaker", 45, 2), **AT_ONCE)))
    wait_for(lambda: station.connections and station.stream, "a connection")
    station.report(measurement(1))
    redis.wait_record("x/out")
    answers = redis.subscribe("breaker/out")
    redis.publish("breaker/in", "1,0")
    wait_for(lambda: station.commands, "the command")
    for cause in answered:
        assert answers.next()["cot"] == str(cause)
    station.disconnect()
    wait_for(lambda: len(station.connections) == 2, "a new connection")
    station.report(measurement(2))
    redis.wait_record("x/out", lambda record: record.value == 2)
    redis.publish("breaker/in", "0,0")
    wait_for(lambda: len(station.commands) == 2, "the next command")
    rest = [Record.parse(text).untimed for _, text in answers.drain() if text.startswith("1.")]
    assert rest == ([f"1.000000,{ending}"] if ending else [])


def test_each_answer_ends_its_own_command_once(redis, programs):
    # Set-points to one signal: the outstation leaves the first unanswered, refuses the second, carries out the third.
    station, unanswered = Outstation104().listen(), []

    def execute(asdu):
        value = struct.unpack_from("<f", asdu, 9)[0]
        if value == 3001:
            unanswered.append(asdu)
        else:
            station.report(*([with_cause(asdu, 0x47)] if value == 3002 else [with_cause(asdu, 7), with_cause(asdu, 10)]))
    station._execute = execute
    programs.start(NAME, devices(station_104(signal("x", 13, 100), signal("limit", 50, 6000), gi_interval_sec=0,
                                             time_sync_interval_sec=0)))
    wait_for(lambda: station.transferring, "data transfer")
    answers = redis.subscribe("limit/out")
    for value in (3001, 3002, 3003):
        redis.publish("limit/in", f"{value},0")

    def answer(timeout=30):
        record = answers.next(timeout)
        return record.value, record["cot"], "cotn" in record

    assert [answer() for _ in range(3)] == [(3002, "7", True), (3003, "7", False), (3003, "10", False)]
    began = time.monotonic()
    assert answer() == (3001, "7", True)  # by its own time-out
    assert time.monotonic() - began > 10
    # What comes after a command's last answer is not its answer.
    station.report(with_cause(unanswered[0], 7), measurement(5))
    redis.wait_record("x/out", lambda record: record.value == 5)
    station.disconnect()
    wait_for(lambda: len(station.connections) == 2 and station.transferring, "data transfer on a new connection")
    station.report(measurement(6))
    redis.wait_record("x/out", lambda record: record.value == 6)
    assert answers.drain() == []
    assert len(station.commands) == 3


def test_a_command_waits_for_data_transfer_and_no_longer_than_t1(redis, programs):
    station = Outstation104().listen()
    station.confirms_start = False
    programs.start(NAME, devices(station_104(signal("breaker", 45, 2), gi_interval_sec=0, time_sync_interval_sec=0,
                                             t1=3)))
    wait_for(lambda: station.connections and station.connections[-1], "STARTDT")
    answers = redis.subscribe("breaker/out")
    redis.publish("breaker/in", "1,0")
    began = time.monotonic()
    assert answers.next().untimed == "1.000000,cot=7,cotn"
    assert time.monotonic() - began > 2 and not station.received

    redis.publish("breaker/in", "0,0")
    time.sleep(0.5)
    station.confirms_start = True
    assert [answers.next()["cot"] for _ in range(2)] == ["7", "10"]
    assert [asdu.hex() for asdu in station.received] == ["2d0106000100020000" + "00"]
    assert not station.unstarted and answers.drain() == []


def test_a_key_that_redis_refuses_costs_only_its_own_values(redis, programs):
    station = Outstation104(started=True).listen()
    redis("SET", "x/out", "no list")
    programs.start(NAME, devices(station_104(signal("x", 1, 1), signal("y", 1, 2), status("link"), **AT_ONCE)))
    station.wait_interrogated()
    station.report("01 82 03 00 0100 010000 01 01")
    redis.wait_record("link/out", lambda record: record.value == 2)
    assert redis.newest("y/out").value == 1 and len(station.connections) == 1


def test_commands_and_a_stop_get_through_a_flood(redis, programs):
    station = Outstation104(started=True).listen()
    program = programs.start(NAME, devices(station_104(signal("x", 13, 100), signal("breaker", 45, 1), **AT_ONCE)))
    station.wait_interrogated()
    station.silent = True

    def flood():
        try:
            while True:
                station.report(*[measurement(1)] * 500)
        except OSError:
            pass

    threading.Thread(target=flood, daemon=True).start()
    redis.wait_record("x/out")
    redis.publish("breaker/in", "1,0")
    wait_for(lambda: any(apdu[6:7] == b"\x2D" for apdu in station.connections[0]), "the command")
    assert program.stop() == 0
