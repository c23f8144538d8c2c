import signal as signals

import pytest

from support import tshark, wait_for
from support.redis import Record
from support.iec_collectors import devices, signal, station_101, status
from support.iec_outstations import Outstation101, SerialLine, fixed, variable, with_cause

NAME = "iec101-collector"
VALUE = "0D 01 03 01 6400 0000C03F 00"


def is_command(frame):
    return frame[0] == 0x68 and frame[6] == 47


def is_poll(frame):
    return frame[0] == 0x10


@pytest.mark.parametrize("size", [1, 2])
def test_start_up_and_data(redis, programs, serial_port, size):
    high = "00" * (size - 1)
    station = Outstation101(address_size=size, single_ack=size == 1)
    station.interrogated = [f"01 82 14{high} 01{high} 6400{high} 01 80"]
    line = SerialLine(serial_port(), station)
    points = [signal("x", 1, 100), signal("twin", 1, 100), signal("y", 1, 101), signal("event", 4, 7)]
    config = station_101(line.path, *points, link_size=size, asdu_size=size, cot_size=size, ioa_size=size + 1)
    programs.start(NAME, config if size == 1 else devices({}, config), "-d7", "-f")

    assert redis.wait_record("y/out").untimed == "0.000000,asdu=1,cot=20,ioa=101,iv,org=0,type=sp"
    assert redis.newest("x/out").value == redis.newest("twin/out").value == 1
    station.wait_polls()
    assert bytes(station.controls[:9]).hex(" ") == "49 40 73 53 7a 5a 7a 5a 7b"
    assert station.received[0][0] == 103 and station.received[1].hex() == f"640106{high}01{high}0000{high}14"

    line.piecewise = True
    station.class_2.extend([f"01 01 03{high} 02{high} 6400{high} 01", f"04 01 03{high} 01{high} 0700{high} 02 9B4E0D"])
    event = redis.wait_record("event/out")
    assert (event.value, event.time % 3600000) == (2, 13 * 60000 + 20123)
    assert sorted(redis("SMEMBERS", "iec-autolist/a")) == ["1 0", "2 100"]

    sizes = dict(linkaddr_len=size, cot_len=size, asdu_addr_len=size, asdu_ioa_len=size + 1)
    tshark.assert_well_formed(line.conversation, 2404, "iec60870_101", decode_as="iec60870_101",
                              preferences=[f"iec60870_101.{key}:{count} octet" for key, count in sizes.items()])


def test_a_command_runs_once_whatever_happens_to_its_answer(redis, programs, serial_port):
    station = Outstation101()
    line = SerialLine(serial_port(), station)
    steps = [signal("step", 47, 9), signal("twin", 47, 9), signal("foreign", 47, 8, asdu_address=7)]
    programs.start(NAME, station_101(line.path, *steps, poll_timeout_ms=500, poll_retry_count=20))
    station.wait_interrogated()

    station.tampering = [(is_command, lambda answer: b""),
                         (is_command, lambda answer: answer[:-2] + b"\x00\x16"),
                         (is_command, lambda answer: fixed("00 02") + fixed("40 01"))]
    answers = redis.subscribe("step/out")
    for text in ("nan,0", "2,0", "1,0"):
        redis.publish("step/in", text)
    assert [(record.value, record["cot"]) for record in (answers.next() for _ in range(4))] == [
        (2, "7"), (2, "10"), (1, "7"), (1, "10")]
    redis.publish("foreign/in", "1,0")
    wait_for(lambda: len(station.commands) == 3)
    assert [asdu.hex() for asdu in station.commands] == ["2f010601090002", "2f010601090001", "2f010601080001"]
    assert len(set(list(filter(is_command, station.requests))[:4])) == 1


def test_noise_and_foreign_frames_are_skipped(redis, programs, serial_port):
    station = Outstation101()
    line = SerialLine(serial_port(), station)
    records = redis.subscribe("x/out")
    programs.start(NAME, station_101(line.path, signal("x", 13, 100), poll_retry_count=None))
    foreign = variable("08 02 0D 01 03 01 6400 00000000 00") + variable("08 02 FF")
    station.tampering = [(is_poll, lambda answer: b"\x00\xFF" + foreign + fixed("7B 01") + answer)]
    station.wait_interrogated()
    station.report(VALUE)
    assert records.next().untimed == "1.500000,asdu=1,cot=3,ioa=100,org=0,type=float"


def test_a_key_that_redis_refuses_costs_only_its_own_value(redis, programs, serial_port):
    station = Outstation101()
    station.interrogated = ["01 82 14 01 6400 01 01"]
    line = SerialLine(serial_port(), station)
    redis("SET", "wrong/out", "no list")
    # A command type keeps the key out of the not-topical marking.
    program = programs.start(NAME, station_101(line.path, signal("wrong", 45, 100), signal("y", 1, 101)), "-d4")
    assert redis.wait_record("y/out").value == 1
    station.wait_polls()
    assert station.controls.count(0x40) == 1 and "Object 1:100 not stored: WRONGTYPE" in program.stdout


def test_a_refused_command_is_neither_repeated_nor_mistaken_for_a_repeat(redis, programs, serial_port):
    station = Outstation101()
    line = SerialLine(serial_port(), station)
    programs.start(NAME, station_101(line.path, signal("step", 47, 9), status("link"), poll_retry_count=1))
    station.wait_interrogated()
    records = redis.subscribe("step/out")
    station.refusing = True
    redis.publish("step/in", "2,0")
    wait_for(lambda: any(map(is_command, station.requests)), "the command")
    station.refusing = False
    assert records.next().untimed == "2.000000,cot=7,cotn"

    # The outstation counted the refused frame. The link is checked and reset, so nothing after it is a repeat.
    redis.publish("step/in", "1,0")
    assert [(record.value, record["cot"], "cotn" in record) for record in (records.next(), records.next())] == [
        (1, "7", False), (1, "10", False)]
    assert records.drain() == []
    assert [asdu.hex() for asdu in station.commands] == ["2f010601090001"]
    assert len(list(filter(is_command, station.requests))) == 2 and redis.newest("link/out").value == 1


def test_an_outstation_without_room_gets_each_command_once(redis, programs, serial_port):
    station = Outstation101()
    line = SerialLine(serial_port(), station)
    program = programs.start(NAME, station_101(line.path, signal("step", 47, 9), signal("other", 47, 10),
                                               status("link"), poll_retry_count=1), "-d4")
    station.wait_interrogated()
    answers = redis.subscribe("step/out", "other/out")
    # Each command leaves it without room for two more answers, the acknowledgement of that command included.
    station.busy_answers = 2
    redis.publish("step/in", "2,0")
    redis.publish("other/in", "1,0")
    seen = sorted((channel, Record.parse(text)["cot"], "cotn" in Record.parse(text))
                  for channel, text in (answers.next_message() for _ in range(4)))
    assert seen == [("other/out", "10", False), ("other/out", "7", False),
                    ("step/out", "10", False), ("step/out", "7", False)]
    assert sorted(asdu.hex() for asdu in station.commands) == ["2f010601090002", "2f0106010a0001"]
    assert not station.overflowed and "DFC indicates an overflow condition" in program.stdout
    assert station.controls.count(0x40) == 1 and redis.newest("link/out").value == 1


def test_link_loss_and_recovery(redis, programs, serial_port):
    station = Outstation101()
    station.interrogated = ["0D 01 14 01 6400 0000C03F 00"]
    line = SerialLine(serial_port(), station)
    points = [signal("x", 13, 100), signal("breaker", 45, 1), status("link"), status("run", "device_running")]
    program = programs.start(NAME, station_101(line.path, *points, poll_timeout_ms=400))
    before = redis.wait_record("x/out", lambda record: record.value == 1.5)
    assert redis.newest("run/out").value == 1

    records = redis.subscribe("x/out", "link/out", "breaker/out")
    station.silent = True
    redis.wait_record("link/out", lambda record: record.value == 2)
    redis.publish("breaker/in", "1,5,cot=6")
    station.wait_polls()
    assert [(topic, text.partition(",")[0] if topic == "link/out" else text) for topic, text in records.drain()
            if not (topic == "link/out" and text.startswith("1"))] == [
        ("x/out", f"1.500000,{before.time},asdu=1,cot=3,ioa=100,nt,org=0,type=float"),
        ("link/out", "2.000000"),
        ("breaker/out", "1.000000,5,cot=7,cotn")]
    assert station.controls[-1] & 0x0F == 9

    station.silent = False
    redis.wait_record("x/out", lambda record: "nt" not in record)
    assert redis.newest("link/out").value == 1 and not station.commands
    assert program.stop() == 0 and redis.newest("run/out").value == 2


# None: the outstation takes the command, and the link is lost before its acknowledgement comes.
@pytest.mark.parametrize("answered, ending", [(None, "cot=7,cotn"), ([], "cot=7,cotn"), ([7], "cot=10,cotn"),
                                              ([7, 10], None)])
def test_a_command_that_the_lost_link_leaves_unanswered_gets_one_answer(redis, programs, serial_port, answered, ending):
    station = Outstation101()
    line = SerialLine(serial_port(), station)
    programs.start(NAME, station_101(line.path, signal("step", 47, 9), status("link"), poll_timeout_ms=300,
                                     poll_retry_count=2))
    station.wait_interrogated()
    execute = station._execute
    station._execute = lambda asdu: answered and station.report(*(with_cause(asdu, cause) for cause in answered))
    if answered is None:
        station.tampering = [(is_command, lambda answer: setattr(station, "silent", True) or b"")]
    answers = redis.subscribe("step/out")
    redis.publish("step/in", "2,0")
    wait_for(lambda: station.commands, "the command")
    for cause in answered or []:
        assert answers.next()["cot"] == str(cause)

    station.silent = True
    redis.wait_record("link/out", lambda record: record.value == 2)
    station.silent, station._execute = False, execute
    redis.wait_record("link/out", lambda record: record.value == 1)
    redis.publish("step/in", "1,0")
    rest = []
    while (record := answers.next()).value != 1 or record["cot"] != "10":
        rest.append(record.untimed)
    rest += [Record.parse(text).untimed for _, text in answers.drain()]
    assert [text for text in rest if text.startswith("2.")] == ([f"2.000000,{ending}"] if ending else [])
    assert len(station.commands) == 2


def test_a_stop_waits_for_the_running_exchange(redis, programs, serial_port):
    port = serial_port()
    program = programs.start(NAME, station_101(port.path, signal("x", 13, 100), poll_timeout_ms=20000), "-d7")
    port.expect(fixed("49 01"))
    program.process.send_signal(signals.SIGTERM)
    wait_for(lambda: "Terminating..." in program.stdout)
    port.write(variable("08 01" + VALUE))
    assert program.wait_exit() == 0 and redis.newest("x/out").value == 1.5
