import contextlib
import signal
import socket
import struct
import time
from pathlib import Path

import pytest

from support import EXAMPLES, tracker
from support.modbus_slave import ModbusSlave
from support.wire import TcpListener

PORT = 15020
NEVER = 3_600_000  # ms: a job that is polled once, a time-out that does not strike
LINE = {"baudrate": 9600, "databits": 8, "stopbits": 1, "parity": "none", "flowcontrol": "none"}
NEWER_TO_OLDER = {"type": "mode", "host": "ip", "masters": "devices", "station_id": "id", "timeout": "timeout_ms",
                  "multi_write_functions": "modbus_multi_write", "number_format": "number_type"}


def todo(function, address, count=1):
    return bytes([function, *address.to_bytes(2, "big"), *count.to_bytes(2, "big")]).hex("|")


def tag(name, where, number_format="UNSIGNED16", **keys):
    return {"enable": True, "alias": name, "todo": todo(*where), "number_format": number_format,
            "input_topic": f"cmd/{name}", "output_topic": f"t/{name}"} | keys


def job(where, *tags, scan_rate=50):
    return {"job_id": todo(*where), "todo": todo(*where), "scan_rate": scan_rate, "tags": list(tags)}


def point(name, where, number_format="UNSIGNED16", scan_rate=50, **keys):
    """A job with one tag."""
    return job(where, tag(name, where, number_format, **keys), scan_rate=scan_rate)


def station(*jobs, unit=1, **keys):
    status = {"enable": True, "alias": "status", "todo": "communication_status", "input_topic": "",
              "output_topic": f"status/{unit}"}
    return {"enable": True, "station_id": unit, "alias": f"unit{unit}", "timeout": NEVER,
            "jobs": [*jobs, {"todo": "device_status", "tags": [status]}]} | keys


def link(*stations, kind="tcp", device=None, **keys):
    place = {"host": "127.0.0.1", "port": PORT, "reconnect_delay": 500} if kind == "tcp" else {"device": device, **LINE}
    return {"enable": True, "type": kind, "serial_delay": 1, "comm_restart_delay": 50, **place,
            "masters": list(stations)} | keys


def with_older_keys(element):
    def rename(node, **names):
        return {(NEWER_TO_OLDER | names).get(key, key): value for key, value in node.items()}

    def older_job(job):
        return rename(job, todo="job_todo") | {"tags": [rename(t, todo="tag_job_todo", alias="signal_alias")
                                                        for t in job["tags"]]}
    return rename(element) | {"devices": [
        rename(s, alias="device_alias") | {"scan_rate_ms": 50, "jobs": list(map(older_job, s["jobs"]))}
        for s in element["masters"]]}


@pytest.fixture
def collector(redis, programs):
    return lambda *links, **options: programs.start("modbus-collector", {"links": links}, "-d7", "-rftjC", **options)


@pytest.fixture
def command(redis):
    """Sends a command and returns the attributes of its termination, having checked the echo."""
    def send(name, text):
        records = redis.subscribe(f"t/{name}")
        redis.publish(f"cmd/{name}", text)
        assert records.until(lambda record: "cot" in record)["cot"] == "7"
        return records.until(lambda record: "cot" in record).untimed.partition(",")[2]
    return send


def wait_value(redis, topic, value):
    return redis.wait_record(topic, lambda record: record.value == value and "nt" not in record)


def tracked(kind="TCP"):
    return tracker.read(f"Modbus-collector-0-{kind}")


class RawSlave:
    """The far end of one TCP connection, worked by hand."""

    def __init__(self, listener):
        self.stream = listener.accept()

    def expect(self, pdu):
        self.header = self.stream.read(7)
        assert self.stream.read(self.header[5] - 1) == bytes.fromhex(pdu)
        return self

    def frame(self, pdu):
        pdu = bytes.fromhex(pdu)
        return self.header[:5] + bytes([len(pdu) + 1, self.header[6]]) + pdu

    def answer(self, pdu):
        self.stream.write(self.frame(pdu))


def test_the_example_from_start_to_stop(redis, programs):
    slave = ModbusSlave().listen(PORT)
    slave.holding[10:13] = [1234, 0x4366, 0x8000]
    status, setpoint = redis.subscribe("plc/status"), redis.subscribe("plc/setpoint")
    program = programs.start("modbus-collector", EXAMPLES / "modbus-collector.json")

    assert [status.next().untimed for _ in range(3)] == [
        f"{value}.000000,asdu=0,cot=3,fan=0,ioa=0,sin=0,type=dp" for value in (3, 2, 1)]
    assert [setpoint.next().untimed for _ in range(2)] == ["nan,nt", "1234.000000"]
    wait_value(redis, "plc/voltage", 230.5)
    slave.holding[12] = 0
    wait_value(redis, "plc/voltage", 230)
    assert setpoint.drain() == [] and redis("LLEN", "plc/setpoint") == 1
    assert tracked() | {"timestamps": 0} == {"device": f"TCP_127.0.0.1:{PORT}", "protocol": "Modbus TCP master",
                                             "type": "TCP", "hosts": {"127.0.0.1": "true"}, "timestamps": 0}

    relay = redis.subscribe("plc/relay")
    redis.publish("plc/relay/cmd", "1,0,qu=1")
    echo, termination = relay.next(), relay.next()
    assert (echo.text, termination.untimed) == ("1.000000,0,cot=7,qu=1", "1.000000,cot=10,qu=1")
    assert slave.writes == [(5, 5, [1]), (5, 5, [0])] and not redis("EXISTS", "plc/relay")

    assert program.stop(signal.SIGQUIT) == 3 and not program.ready_file.exists()
    assert redis.newest("plc/status").value == 3 and redis.newest("plc/setpoint").untimed == "1234.000000,nt"
    assert tracked()["hosts"] == {"127.0.0.1": "false"}


@pytest.mark.parametrize("keys", [dict, with_older_keys])
@pytest.mark.parametrize("kind", ["tcp", "rtu", "ascii"])
def test_polls_writes_and_pulses(redis, collector, command, serial_port, kind, keys):
    slave, line = ModbusSlave(), serial_port()
    slave.listen(PORT) if kind == "tcp" else slave.serve(line, kind)
    slave.holding[10:14] = [1, 0x0000, 0x4120, 0x0100]
    slave.input_registers[3], slave.inputs[7], slave.coils[1] = 0xFFFE, 1, 1
    collector(keys(link(station(
        job((3, 10, 4), tag("word", (3, 10), pulse_long_time_ms=150), tag("float", (3, 11, 2), "SW16.FLOAT"),
            tag("bit8", (3, 13), "DIGITAL")),
        job((1, 0, 12), tag("pair", (1, 0, 2), "UNSIGNED8"), tag("coil", (1, 1)), tag("ten", (1, 2, 10))),
        point("input", (2, 7), "DIGITAL"), point("signed", (4, 3), "SIGNED16"),
        point("missing", (3, 900)), point("bcd", (16, 20), "BCD16")), kind=kind, device=line.path)))

    for name, text in {"word": "1.000000", "float": "10.000000", "bit8": "1.000000", "pair": "2.000000,type=dp",
                       "coil": "256.000000,type=sp", "ten": "0.000000,type=int", "input": "1.000000,type=sp",
                       "signed": "-2.000000"}.items():
        assert redis.wait_record(f"t/{name}", lambda record: "nt" not in record).untimed == text

    began = time.monotonic()
    assert command("word", "4,0,qu=2") == "cot=10,qu=2" and time.monotonic() - began >= 0.15
    for name, value in [("float", 1.5), ("coil", 0), ("ten", 0x201), ("input", 1), ("bcd", 1234), ("signed", -3)]:
        assert command(name, f"{value},0") == "cot=10"
    assert slave.writes == [(6, 10, [5]), (6, 10, [1]), (16, 11, [0, 0x3FC0]), (5, 1, [0]),
                            (15, 2, [1] + [0] * 8 + [1]), (5, 7, [1]), (16, 20, [0x1234]), (6, 3, [0xFFFD])]
    wait_value(redis, "t/float", 1.5)
    assert command("missing", "1,0") == "cot=10,cotn"
    assert redis.newest("t/missing").untimed == "nan,nt" and redis.newest("status/1").value == 1


def test_commands_that_must_write_nothing(redis, collector, command):
    slave = ModbusSlave().listen(PORT)
    redis.store("t/unread", "not a record")
    program = collector(link(station(
        point("word", (3, 10)), point("bit", (3, 11), "DIGITAL"), point("narrow", (3, 12, 2)),
        point("unread", (3, 900), pulse_short_time_ms=10), job((6, 1), tag("mixed", (5, 1)), tag("pair", (3, 2, 2), "UNSIGNED32")),
        job((5, 1), tag("coils", (1, 4, 2))),
        point("guarded", (3, 14), select_ms=NEVER), point("wide", (3, 16), "UNSIGNED32"),
        point("two_coils", (1, 4, 2)), point("float", (3, 18, 2), "FLOAT"), point("bcd", (3, 20), "BCD16"),
        point("signed", (3, 21), "SIGNED16"), multi_write_functions=True)))
    wait_value(redis, "t/guarded", 0)

    records = redis.subscribe("t/word")
    for text in ("1,0,qu=x", "1,0,qu=4", "1,0,qu=1", "1,0,se"):
        redis.publish("cmd/word", text)
        assert records.next()["cot"] == "7"
    for name, text in [("word", "nan,0"), ("narrow", "1,0"), ("mixed", "1,0"), ("unread", "1,0,qu=1"),
                       ("wide", "5,0"), ("wide", "65536,0"), ("pair", "5,0"), ("coils", "3,0"),
                       # Values that the format cannot hold would arrive as others.
                       ("word", "70000,0"), ("word", "-1,0"), ("bit", "2,0"), ("bit", "-1,0"), ("two_coils", "4,0"),
                       ("two_coils", "-1,0"), ("float", "1e39,0"), ("float", "inf,0"), ("bcd", "10000,0"),
                       ("signed", "32768,0"), ("signed", "-32769,0")]:
        assert command(name, text).startswith("cot=10,cotn")
    redis.publish("cmd/guarded", "7,0")

    assert command("bit", "1,0") == "cot=10"
    redis.publish("cmd/guarded", "8,0,se")
    redis.publish("cmd/guarded", "8,0")
    wait_value(redis, "t/guarded", 8)
    assert slave.writes == [(16, 11, [0x0100]), (16, 14, [8])]
    assert "invalid command specifier: x" in program.stdout and "short pulse is disabled" in program.stdout


def test_writes_keep_their_order_and_go_before_polls(redis, collector):
    listener = TcpListener(PORT)
    collector(link(station(point("a", (3, 1)), point("b", (3, 2)), point("c", (6, 3)))))
    slave = RawSlave(listener).expect("03 0001 0001")
    echoes = redis.subscribe("t/*")
    writes = [("c", 3, 1), ("a", 1, 2), ("c", 3, 3), ("a", 1, 4), ("c", 3, 5)]
    redis.pipeline([("PUBLISH", f"cmd/{name}", f"{value},0") for name, _, value in writes])
    echoes.until(lambda record: record.value == 5)

    slave.answer("03 02 0000")
    for _, address, value in writes:
        slave.expect(pdu := f"06 {address:04x} {value:04x}").answer(pdu)
    slave.expect("03 0002 0001")


def test_only_the_end_of_a_pulse_outlives_the_link(redis, collector, command):
    listener = TcpListener(PORT)
    collector(link(station(point("word", (3, 1), scan_rate=NEVER), point("coil", (5, 2), pulse_short_time_ms=10))))
    slave = RawSlave(listener)
    slave.expect("03 0001 0001").answer("03 02 0007")
    wait_value(redis, "t/word", 7)

    records = redis.subscribe("t/coil")
    redis.publish("cmd/coil", "1,0,qu=1")
    slave.expect("05 0002 FF00").answer("05 0002 FF00")
    slave.expect("05 0002 0000")
    redis.pipeline([("PUBLISH", "cmd/word", "9,0"), ("PUBLISH", "cmd/coil", "3,0")])
    records.until(lambda record: record.value == 3)
    listener.close()
    slave.stream.write(slave.frame("05 0002 0000")[:9])
    slave.stream.close()
    assert redis.wait_record("t/word", lambda record: "nt" in record).value == 7
    assert redis.newest("status/1").value == 2
    assert command("coil", "1,0") == command("word", "1,0") == "cot=10,cotn"

    records.drain()
    slave = RawSlave(TcpListener(PORT))
    slave.expect("05 0002 0000").answer("05 0002 0000")
    assert records.next().untimed == "1.000000,cot=10,qu=1"
    slave.expect("03 0001 0001").answer("03 02 0008")
    wait_value(redis, "t/word", 8)
    redis.publish("cmd/word", "5,0")
    slave.expect("06 0001 0005")


def pulse_up_to_its_off_write(redis, collector):
    """Switches a coil on with a pulse, and reads its off write. Returns the listener, the collector, the slave and the
    coil's records."""
    listener = TcpListener(PORT)
    program = collector(link(station(point("coil", (5, 2), pulse_short_time_ms=10), timeout=300), reconnect_delay=200))
    slave = RawSlave(listener)
    records = redis.subscribe("t/coil")
    redis.publish("cmd/coil", "1,0,qu=1")
    slave.expect("05 0002 FF00").answer("05 0002 FF00")
    slave.expect("05 0002 0000")
    return listener, program, slave, records


def lose_an_off_write(redis, collector):
    listener, program, slave, records = pulse_up_to_its_off_write(redis, collector)
    slave.stream.close()
    return listener, program, records


def refuse_connections(listener, seconds):
    """Accepts every connection and closes it at once, as a slave may while it starts."""
    count, end = 0, time.monotonic() + seconds
    while (left := end - time.monotonic()) > 0:
        try:
            listener.accept(timeout=left).close()
            count += 1
        except TimeoutError:
            pass
    return count


def reset_mid_frame(slave):
    """Sends the first bytes of the answer, and resets the connection."""
    slave.stream.write(slave.frame("05 0002 0000")[:9])
    slave.stream.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    slave.stream.socket.close()


def fail_twice(listener, slave, failure):
    """Fails the off write that the slave has just read, and once more, in the given way. Returns the listener."""
    if failure == "refused":
        slave.stream.close()
        listener.close()
        time.sleep(1)
        return TcpListener(PORT)
    if failure == "closed at once":
        slave.stream.close()
        assert refuse_connections(listener, 1) >= 2
    elif failure == "reset mid-frame":
        reset_mid_frame(slave)
        reset_mid_frame(RawSlave(listener).expect("05 0002 0000"))
    else:
        # The link stays up; the slave is silent for two station time-outs.
        slave.expect("05 0002 0000").expect("05 0002 0000")
        slave.answer("05 0002 0000")
    return listener


@pytest.mark.parametrize("failure", ["refused", "closed at once", "reset mid-frame", "unanswered"])
def test_an_off_write_waits_however_the_link_fails(redis, collector, failure):
    listener, program, slave, records = pulse_up_to_its_off_write(redis, collector)
    listener = fail_twice(listener, slave, failure)
    program.wait_output("the output is on until the slave takes its off write (Set coil: 2=0)")
    if failure != "unanswered":
        RawSlave(listener).expect("05 0002 0000").answer("05 0002 0000")
    assert records.until(lambda record: record["cot"] == "10").untimed == "1.000000,cot=10,qu=1"


def test_a_stop_while_an_off_write_waits_says_that_the_output_stays_on(redis, collector):
    listener, program, _ = lose_an_off_write(redis, collector)
    refuse_connections(listener, 0.5)
    program.stop()
    assert "the output stays on, the collector stops before its off write (Set coil: 2=0)" in program.stdout


def cut_a_pulse(redis, collector, how):
    """Switches a coil on with a pulse of 3 s, and ends the collector 0.5 s later in the given way. Returns the
    collector and the slave."""
    listener = TcpListener(PORT)
    program = collector(link(station(point("coil", (5, 2), pulse_short_time_ms=3000), timeout=300)))
    slave = RawSlave(listener)
    program.records = redis.subscribe("t/coil")
    redis.publish("cmd/coil", "1,0,qu=1")
    slave.expect("05 0002 FF00").answer("05 0002 FF00")
    time.sleep(0.5)
    program.process.send_signal(signal.SIGTERM) if how == "stop" else redis.stop()
    return program, slave


@pytest.mark.parametrize("how, status", [("stop", signal.SIGTERM), ("redis lost", 2)])
def test_a_pulse_cut_short_ends_with_its_off_write(redis, collector, how, status):
    program, slave = cut_a_pulse(redis, collector, how)
    began = time.monotonic()
    slave.expect("05 0002 0000").answer("05 0002 0000")
    assert time.monotonic() - began < 2  # not at the end of the pulse
    assert program.wait_exit() == status
    assert "the output stays on" not in program.stdout
    if how == "stop":  # a write that the stop ends gets no result
        assert program.records.next()["cot"] == "7"
        assert [text for _, text in program.records.drain() if "cot=" in text] == []


def test_a_pulse_cut_short_names_the_output_that_stays_on(redis, collector):
    program, slave = cut_a_pulse(redis, collector, "stop")
    slave.expect("05 0002 0000")  # and no answer
    assert program.wait_exit() == signal.SIGTERM
    assert "the output stays on, the collector stops before its off write (Set coil: 2=0)" in program.stdout


ENDINGS = {"stop": (signal.SIGTERM, "Exiting with signal"), "redis lost": (2, "End of file")}


@pytest.mark.parametrize("how, pulses", [("stop", ("second",)), ("stop", ("first", "second")),
                                         ("redis lost", ("second",)), ("redis lost", ("first", "second"))])
def test_a_pulse_whose_on_write_is_under_way_at_the_end_is_ended_too(redis, collector, how, pulses):
    status, ending = ENDINGS[how]
    listener = TcpListener(PORT)
    program = collector(link(station(point("first", (5, 2), pulse_short_time_ms=3000),
                                     point("second", (5, 3), pulse_short_time_ms=3000), timeout=2000)))
    slave = RawSlave(listener)
    if "first" in pulses:
        redis.publish("cmd/first", "1,0,qu=1")
        slave.expect("05 0002 FF00").answer("05 0002 FF00")
    redis.publish("cmd/second", "1,0,qu=1")
    slave.expect("05 0003 FF00")
    program.process.send_signal(signal.SIGTERM) if how == "stop" else redis.stop()
    program.wait_output(ending)
    slave.answer("05 0003 FF00")  # carried out, once the collector is ending
    off_writes = set()
    for _ in pulses:  # in either order
        slave.header = slave.stream.read(7)
        off_writes.add(pdu := slave.stream.read(slave.header[5] - 1).hex())
        slave.answer(pdu)
    assert off_writes == {{"first": "0500020000", "second": "0500030000"}[name] for name in pulses}
    assert program.wait_exit() == status
    assert "the output stays on" not in program.stdout


def test_a_pulse_whose_on_write_the_stop_leaves_unanswered_names_its_output(redis, collector):
    listener = TcpListener(PORT)
    program = collector(link(station(point("coil", (5, 3), pulse_short_time_ms=3000), timeout=1000)))
    slave = RawSlave(listener)
    redis.publish("cmd/coil", "1,0,qu=1")
    slave.expect("05 0003 FF00")  # and no answer
    program.stop()
    assert "the output stays on, the collector stops before its off write (Set coil: 3=0)" in program.stdout


def test_bad_answers_publish_nothing(redis, collector):
    listener = TcpListener(PORT)
    program = collector(link(station(point("word", (3, 1), scan_rate=10), update=1), bind="127.0.0.2"))
    records = redis.subscribe("t/word")
    slave = RawSlave(listener)
    assert slave.stream.socket.getpeername()[0] == "127.0.0.2"
    slave.expect("03 0001 0001").answer("03 02 0001")

    slave.expect("03 0001 0001").answer("03 FA 0002")
    program.wait_output("flushing read buffer")
    slave.stream.write(b"\x77\x77" + slave.frame("03 02 0003")[2:] + slave.frame("04 02 0004"))
    slave.expect("03 0001 0001").answer("03 00")
    slave.expect("03 0001 0001").answer("2B 00")
    slave.expect("03 0001 0001")
    for byte in slave.frame("03 02 0001"):
        slave.stream.write(bytes([byte]))
    slave.expect("03 0001 0001").answer("83 00")
    assert [records.next().untimed for _ in range(3)] == ["1.000000", "1.000000", "nan,nt"]


def test_an_ascii_answer_shorter_than_its_byte_count_is_dropped(redis, collector, serial_port):
    line, records = serial_port(), redis.subscribe("t/word")
    program = collector(link(station(point("word", (3, 1), scan_rate=10), timeout=300), kind="ascii",
                             device=line.path))
    line.expect(request := b":010300010001FA\r\n")
    line.write(b":0103FA000200\r\n")  # 250 bytes announced, 2 sent, and a good LRC
    program.wait_output("Error reading data: ")
    line.expect(request)
    line.write(b":0103020007F3\r\n")
    assert [records.next().untimed for _ in range(2)] == ["nan,nt", "7.000000"]


def test_a_station_is_lost_after_its_retries_and_comes_back(redis, collector, serial_port):
    line = serial_port()
    slave = ModbusSlave(unit=2).serve(line)
    slave.holding[1] = 7
    statuses = redis.subscribe("status/2")
    program = collector(link(station(), station(point("word", (3, 1), scan_rate=10), unit=2, timeout=1000,
                                                retry_count=1), kind="rtu", device=line.path))
    assert [statuses.next().value for _ in range(3)] == [3, 2, 1]
    wait_value(redis, "t/word", 7)

    slave.silent = True
    assert statuses.next().value == 2
    before, _, _ = program.wait_output("lost connection").stdout.partition("lost connection")
    assert before.rpartition("[JOB] unit2")[2].count("timeout waiting for response") == 2
    assert redis.wait_record("t/word", lambda record: "nt" in record).value == 7

    line.write("02 03 FA 00 00")  # an answer that never ends
    slave.silent = False
    assert statuses.next().value == 1
    wait_value(redis, "t/word", 7)


def test_an_answer_before_the_request_is_not_taken_for_it(redis, collector, serial_port):
    line = serial_port()
    program = collector(link(station(point("a", (3, 10), scan_rate=NEVER), point("b", (3, 11), scan_rate=NEVER)),
                             kind="rtu", device=line.path, serial_delay=NEVER))
    line.expect("01 03 000A 0001 A408")
    line.write("01 03 02 04D2 3AD9")
    program.wait_output("sending request", count=2)
    line.write("01 03 02 04D2 3AD9")
    program.wait_output("late response")
    assert redis.newest("t/b").untimed == "nan,nt"


def test_a_dead_unit_does_not_starve_the_others(redis, collector):
    slave = ModbusSlave(unit=2).listen(PORT)
    dead = station(point("dead", (3, 1), scan_rate=1), timeout=50)
    program = collector(link(dead, station(point("word", (3, 1)), unit=2)))
    readings = redis.subscribe("t/word")
    for value in (7, 8):
        slave.holding[1] = value
        readings.until(lambda record: record.value == value)
    assert "unit1 failed to initialize, restarting communication" in program.stdout


def test_a_vanished_port_does_not_spin(redis, collector, serial_port):
    line = serial_port()
    program = collector(link(station(point("word", (3, 1)), timeout=300), kind="rtu", device=line.path))
    line.unplug()

    def cpu_ticks():
        return sum(map(int, Path(f"/proc/{program.process.pid}/stat").read_text().split()[13:15]))
    before = cpu_ticks()
    program.wait_output("Error writing data", count=3)
    assert cpu_ticks() - before < 20


def test_redis_faults(redis, collector):
    slave = ModbusSlave().listen(PORT)
    for key in ("t/a", "status/1"):
        redis("SET", key, "no list")
    program = collector(link(station(job((3, 1, 2), tag("a", (3, 1)), tag("b", (3, 2))))))
    wait_value(redis, "t/b", 0)
    assert "WRONGTYPE" in program.stdout
    slave.holding[1:3] = [5, 6]
    wait_value(redis, "t/b", 6)

    # A key that takes no records costs its own tag only, also when the link is lost.
    slave.stop()
    assert redis.wait_record("t/b", lambda record: "nt" in record).value == 6
    redis("DEL", "t/a", "status/1")
    slave.listen(PORT)
    wait_value(redis, "t/a", 5)
    assert redis.wait_record("status/1", lambda record: record.value == 1)

    redis.stop()
    assert program.wait_exit() == 2
    again = collector(link(station()), ready=False)
    assert again.wait_exit() == 1 and "Cannot start stations: Cannot bind to Redis!" in again.stdout


@contextlib.contextmanager
def stalled(redis):
    """Redis as a server that hangs: it keeps its connections and answers nothing."""
    redis.server.send_signal(signal.SIGSTOP)
    try:
        yield
    finally:
        redis.server.send_signal(signal.SIGCONT)


def test_a_stalled_redis_ends_the_collector_within_one_wait(redis, collector):
    ModbusSlave().listen(PORT)
    program = collector(link(station(point("a", (3, 1)), point("b", (3, 2)), update=1)))
    wait_value(redis, "t/b", 0)
    with stalled(redis):
        began = time.monotonic()
        assert program.wait_exit(timeout=30) == 2
        # One Redis call finds the stall, after its 10 s; the stop waits for none.
        assert time.monotonic() - began < 12


@pytest.mark.parametrize("answered_before", [True, False], ids=["after other answers", "as the first answer"])
def test_a_write_answered_while_redis_stalls_ends_the_collector_within_one_wait(redis, collector, answered_before):
    listener = TcpListener(PORT)
    program = collector(link(station(point("coil", (5, 2)))))
    slave = RawSlave(listener)
    if answered_before:
        redis.publish("cmd/coil", "1,0")
        slave.expect("05 0002 FF00").answer("05 0002 FF00")
        wait_value(redis, "status/1", 1)  # communicating
    redis.publish("cmd/coil", "0,0")
    slave.expect("05 0002 0000")
    with stalled(redis):
        slave.answer("05 0002 0000")
        began = time.monotonic()
        assert program.wait_exit(timeout=40) == 2
        # The first Redis call after the answer (the station's status, or the write's result) finds the stall, after
        # its 10 s. Neither the result after it nor the status that the stop writes waits again.
        assert time.monotonic() - began < 12


def test_a_pulse_whose_on_write_is_answered_while_redis_stalls_ends_with_its_off_write(redis, collector):
    listener = TcpListener(PORT)
    program = collector(link(station(point("coil", (5, 2), pulse_short_time_ms=NEVER), timeout=NEVER)))
    slave = RawSlave(listener)
    redis.publish("cmd/coil", "1,0,qu=1")
    slave.expect("05 0002 FF00")
    with stalled(redis):
        slave.answer("05 0002 FF00")
        slave.expect("05 0002 0000").answer("05 0002 0000")
        assert program.wait_exit() == 2
    assert "the output stays on" not in program.stdout


@pytest.mark.parametrize("faulty, message", [
    (link(station(), station()), "Master with same link address(station_id) already configured"),
    (link(type="TCP"), "Invalid link type specifier: TCP"),
    (link(kind="rtu", device="/dev/null", baudrate="fast"), "Serial config error: "),
    (link(reconnect_delay=0), "TCP config error: reconnect_delay must be above 0"),
    (link(station(job((3, 1)) | {"todo": "03|00|01"})), '"todo" has wrong structure'),
    (link(station(point("x", (3, 1), "WORD"))), "Invalid number size: WORD"),
])
def test_a_faulty_link_ends_the_configuration(redis, collector, faulty, message):
    ModbusSlave(unit=2).listen(PORT)
    program = collector(link(type="tls"), link(enable=False, type="?"), link(station(point("word", (3, 1)), unit=2)),
                        faulty, link(station(unit=3)))
    wait_value(redis, "t/word", 0)
    assert f"JSON parse failure: {message}" in program.stdout and not redis("EXISTS", "status/3")


@pytest.mark.parametrize("config, status, message", [
    ("{", 2, "expected"),
    ({}, 2, "No links configured"),
    ({"links": [link(station(), kind="rtu", device="/dev/none")]}, 1,
     "Failed to start! Cannot start link: /dev/none (Failed to open port /dev/none: No such file or directory)"),
    ({"links": [link(station(), bind="192.0.2.1")]}, 1,
     f"Failed to start! Cannot start link: TCP_127.0.0.1:{PORT} (Cannot assign requested address)"),
])
def test_failed_starts_say_why_on_standard_error(redis, programs, config, status, message):
    program = programs.start("modbus-collector", config, ready=False)
    assert program.wait_exit() == status and message in program.stderr and not program.ready_file.exists()
