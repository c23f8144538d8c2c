"""fieldreader as a Modbus master: against pymodbus, and against a peer that answers wrongly."""

import signal
import socket
import struct
import time

import pytest

from support import wait_for
from support.fieldreader import command, config, device, good_value, job, status_job, tag, wait_error
from support.modbus_slave import ModbusSlave
from support.wire import Stream, TcpListener

SERIAL, TCP = 1, 2
ONE_REGISTER = "03|00|0A|00|01"


def over_tcp(*jobs, **options):
    return config(device(TCP, list(jobs), id=1, ip="127.0.0.1", port=502, **options))


def one_register():
    return job(ONE_REGISTER, tag("hr", ONE_REGISTER, "UNSIGNED16"), retry_counter=1)


def connect(slave, link, serial_port):
    """Serves the slave, and returns the protocol id and the options that reach it."""
    if link == "tcp":
        slave.listen()
        return TCP, {"ip": "127.0.0.1", "port": 502}
    if link == "rtu over tcp":
        slave.listen(4001, "rtu")
        return SERIAL, {"device": "unused", "endpoint": "tcp://localhost:4001"}
    line = serial_port()
    slave.serve(line, "ascii" if link == "ascii" else "rtu")
    if link == "serial url":
        return SERIAL, {"device": "unused", "endpoint": f"serial://19200:8N1@{line.path}"}
    return SERIAL, {"device": line.path, "ascii": int(link == "ascii")}


@pytest.mark.parametrize("link", ["tcp", "rtu", "ascii", "rtu over tcp", "serial url"])
def test_polls_and_commands(redis, programs, serial_port, link):
    slave = ModbusSlave(unit=7)
    slave.holding[2:4] = [0x0000, 0x4120]
    slave.input_registers[1] = 0xFFFE
    slave.coils[3:7] = [1, 0, 1, 1]
    slave.inputs[9:11] = [0, 1]
    protocol, options = connect(slave, link, serial_port)
    jobs = [
        job("03|00|01|00|09", tag("float", "03|00|02|00|02", "SW16.FLOAT32"), tag("long", "03|00|05|00|02", "SIGNED32")),
        job("04|00|00|00|02", tag("signed", "04|00|01|00|01", "SIGNED16")),
        job("01|00|00|00|10", tag("coil", "01|00|03|00|01", "DIGITAL"), tag("bits", "01|00|03|00|04", "UNSIGNED")),
        job("02|00|08|00|04", tag("pair", "02|00|09|00|02", "UNSIGNED8")),
    ]
    programs.start("fieldreader", config(device(protocol, jobs, id=7, **options)))

    good_value(redis, "pair")
    expected = {"float": "10.000000", "signed": "-2.000000", "coil": "1.000000,type=sp", "bits": "13.000000,type=int",
                "pair": "2.000000,type=dp"}
    assert {name: redis.newest(f"t/{name}").untimed for name in expected} == expected

    for name, value in [("long", 70000), ("signed", -3), ("coil", 0), ("bits", 5)]:
        assert command(redis, name, value)
    assert slave.writes == [(16, 5, [1, 0x1170]), (6, 1, [0xFFFD]), (5, 3, [0]), (15, 3, [1, 0, 1, 0])]
    redis.wait_record("t/long", lambda record: record.value == 70000)


def test_tags_and_jobs_that_cannot_be_served(redis, programs):
    ModbusSlave().listen()
    tags = [tag("below", "03|00|00|00|01"), tag("beyond", "03|00|05|00|02"), tag("input", "04|00|01|00|01"),
            tag("wide", "03|00|01|00|01", "SIGNED32"), tag("half", "03|00|01|00|02", "FLOAT16")]
    jobs = [job("03|00|01|00|05", *tags), job("03|zz", tag("typo")), job("03|10|00|00|01", tag("absent"))]
    programs.start("fieldreader", over_tcp(*jobs))

    errors = {"below": "Invalid tag address", "beyond": "Tag address is out of range", "wide": "wider than the tag",
              "half": "Unsupported number size", "typo": "Could not parse job 03|zz: stoi",
              "absent": "Error response: Illegal data address."}
    for name, error in errors.items():
        wait_error(redis, name, error)
    assert redis.newest("t/input").untimed == "nan,nt"


def test_each_tag_is_read_where_its_own_job_put_it_at_every_poll(redis, programs):
    slave = ModbusSlave().listen()
    same = "03|00|06|00|01"
    jobs = [job("03|00|00|00|0A", tag("a6", same, "UNSIGNED16"), tag("a9", "03|00|09|00|01", "UNSIGNED16"), name="a"),
            job("03|00|04|00|08", tag("b6", same, "UNSIGNED16"), tag("b11", "03|00|0B|00|01", "UNSIGNED16"), name="b")]
    programs.start("fieldreader", over_tcp(*jobs))
    for round in range(3):
        slave.holding[:12] = [100 * round + n for n in range(12)]
        for name, address in [("a6", 6), ("a9", 9), ("b6", 6), ("b11", 11)]:
            redis.wait_record(f"t/{name}", lambda record, value=100 * round + address: record.value == value)


def test_writes_that_are_refused_send_nothing(redis, programs):
    slave = ModbusSlave().listen()
    tags = [tag("one", "03|00|00|00|01", "SIGNED16"), tag("two", "03|00|00|00|02", "SIGNED32"),
            tag("wide", "03|00|00|00|01", "SIGNED32"), tag("multiple", "10|00|00|00|01|02|00|00"), tag("typo", "zz"),
            tag("coil", "05|00|02|00|00"), tag("direct", "06|00|04|00|00", "UNSIGNED16"),
            tag("direct32", "06|00|05|00|00", "SIGNED32"), tag("bit", "03|00|00|00|01", "DIGITAL"),
            tag("bcd", "03|00|00|00|01", "BCD16"), tag("float", "03|00|00|00|02", "FLOAT"),
            tag("small", "03|00|00|00|01", "UNSIGNED8")]
    programs.start("fieldreader", over_tcp(job("03|00|00|00|02", *tags), modbus_register_write=6, modbus_coil_write=15))

    for name, value, attributes in [("one", "nan", ""), ("one", 1, "nt"), ("two", 1, ""), ("wide", 5, ""),
                                    ("wide", 65536, ""), ("direct32", 5, ""), ("direct32", 65536, ""),
                                    ("multiple", 1, ""), ("typo", 1, ""),
                                    # Values that the format cannot hold would arrive as others.
                                    ("direct", 70000, ""), ("direct", -1, ""), ("one", 32768, ""), ("one", -32769, ""),
                                    ("bit", 2, ""), ("bit", -1, ""), ("bcd", 10000, ""), ("bcd", -1, ""),
                                    ("float", 1e39, ""), ("float", "inf", ""), ("small", 256, ""), ("coil", 2, ""),
                                    ("coil", -1, "")]:
        assert not command(redis, name, value, attributes), (name, value)
    redis.publish("t/coil/in", "0,0,cot=8")  # a deactivation has nothing to switch
    assert command(redis, "coil", 1) and command(redis, "direct", 65535) and command(redis, "one", -32768)
    assert slave.writes == [(15, 2, [1]), (6, 4, [65535]), (6, 0, [0x8000])]


def test_a_command_that_sends_nothing_logs_its_own_outcome(redis, programs):
    ModbusSlave().listen()
    program = programs.start("fieldreader", over_tcp(one_register()), "-d", 7)
    assert command(redis, "hr", 1)
    program.wait_output("Command result (OK): Register 10 set: 0001")
    good_value(redis, "hr")
    for value, attributes, outcome in [(70000, "", "The value 70000 does not fit the unsigned format"),
                                       (1, "qu=1", "nothing was sent"), ("nan", "", "nothing was sent")]:
        assert not command(redis, "hr", value, attributes)
        program.wait_output(f"Command result (ERR): {outcome}\n")
    assert program.stdout.count("Register 10 set") == 1


def test_a_pulse_keeps_the_other_bits_or_is_refused(redis, programs):
    slave = ModbusSlave().listen()
    slave.holding[0] = 0x8005
    pulse = {"pulse_short_time_ms": 10}
    jobs = [job("03|00|00|00|01", tag("word", "03|00|00|00|01", "SIGNED16", **pulse)),
            # Half of this job lies outside the slave, so its tags never have a value.
            job("03|00|60|00|08", tag("unread", "03|00|60|00|01", "UNSIGNED16", **pulse),
                tag("output", "06|00|09|00|00", "UNSIGNED16", **pulse)),
            job("01|00|60|00|08", tag("coil", "01|00|60|00|01", "DIGITAL", **pulse))]
    programs.start("fieldreader", over_tcp(*jobs))

    assert not command(redis, "unread", 2, "qu=1")
    for name, mask in [("word", 6), ("output", 2), ("coil", 1)]:
        assert command(redis, name, mask, "qu=1")
    assert slave.writes == [(6, 0, [0x8007]), (6, 0, [0x8001]), (6, 9, [2]), (6, 9, [0]), (5, 96, [1]), (5, 96, [0])]


def test_recovers_after_a_slave_restart(redis, programs):
    slave = ModbusSlave().listen()
    programs.start("fieldreader", over_tcp(one_register(), status_job()))
    redis.wait_record("t/status", lambda record: record.value == 1)

    slave.stop()
    redis.wait_record("t/status", lambda record: record.value == 2)
    redis.wait_record("j/job", lambda record: record.untimed == "1.000000,nt")
    assert not command(redis, "hr", 1)

    slave.holding[10] = 1234
    slave.listen()
    assert good_value(redis, "hr") == 1234
    assert redis.newest("t/status").value == 1


def test_a_line_that_does_not_open_is_named_on_standard_error_once_for_each_outage(redis, programs, serial_port):
    jobs = redis.subscribe("j/job")
    program = programs.start("fieldreader", config(device(SERIAL, [one_register()], id=1, device="/dev/ttyS7")))
    said = "fieldreader: dev: Failed to open port /dev/ttyS7: No such file or directory\n"
    assert all("nt" in jobs.next() for _ in range(3))
    assert program.stderr == said

    slave = ModbusSlave()
    slave.serve(line := serial_port("/dev/ttyS7"), "rtu")
    assert good_value(redis, "hr") == 0
    line.unplug()
    jobs.until(lambda record: "nt" in record)
    assert all("nt" in jobs.next() for _ in range(3))
    assert program.stderr == said * 2


@pytest.mark.parametrize("protocol, todo, options", [
    (48, "1.0.1.8.0.255:2", {"slave_address": 1}),  # DLMS opens its line itself
    (5, "30", {"id": 3}),                            # KACO and Ginlong go through their own terminal
    (6, "", {"id": 1, "baudrate": 9600}),
], ids=["dlms", "kaco", "ginlong"])
def test_a_line_of_its_own_that_does_not_open_is_named_too(redis, programs, protocol, todo, options):
    jobs = redis.subscribe("j/job")
    program = programs.start("fieldreader", config(device(protocol, [job(todo, tag("x", "1"))], device="/dev/ttyS7",
                                                          timeout_ms=200, **options)))
    assert all("nt" in jobs.next() for _ in range(3))
    assert program.stderr == "fieldreader: dev: Failed to open port /dev/ttyS7: No such file or directory\n"


def test_bad_rtu_answers(redis, programs, serial_port):
    line, records = serial_port(), redis.subscribe("t/hr")
    meter = device(SERIAL, [one_register()], id=1, device=line.path, timeout_ms=None, timeout=2_000_000)
    programs.start("fieldreader", config(meter), ready=False)
    records.next()
    for answer, record in [
        ("01 03 02 04D2 3AD9", "1234.000000"),
        ("01 03 02 04D2 3AD8", "nan,nt"),
        ("01 83 02 C0F1", "nan,ERROR=Error response: Illegal data address.,nt"),
        ("02 03 02 04D2 7ED9", "nan,ERROR=Wrong transaction received,nt"),
        ("01 04 02 04D2 3BAD", "nan,ERROR=Wrong transaction received,nt"),
        ("", "nan,ERROR=No response (2000ms),nt"),
    ]:
        line.expect("01 03 000A 0001 A408")
        line.write(answer)
        assert records.next().untimed == record, answer


def test_a_byte_added_to_an_rtu_answer_spoils_no_later_one(redis, programs, serial_port):
    """The first answer has its last byte twice, as a noisy line may deliver it."""
    line, records = serial_port(), redis.subscribe("t/hr")
    meter = device(SERIAL, [one_register()], id=1, device=line.path, timeout_ms=None, timeout=2_000_000)
    programs.start("fieldreader", config(meter), ready=False)
    records.next()
    for answer, record in [("01 03 02 04D2 3AD9 D9", "1234.000000"), ("01 03 02 04D3 FB19", "1235.000000")]:
        line.expect("01 03 000A 0001 A408")
        line.write(answer)
        assert records.next().untimed == record, answer


def test_bad_tcp_answers(redis, programs):
    listener, records = TcpListener(502), redis.subscribe("t/hr")
    programs.start("fieldreader", over_tcp(one_register(), timeout_ms=2000), ready=False)
    records.next()
    for number, (answer, record) in enumerate([
        ("0001 0000 0005 01 03 02 04D2", "1234.000000"),
        ("0001 0000 0005 01 03 02 04D2", "nan,ERROR=Wrong transaction received,nt"),
        ("0003 0000 0005 02 03 02 04D2", "nan,ERROR=Wrong transaction received,nt"),
        ("0004 0000 0005 01 04 02 04D2", "nan,ERROR=Wrong transaction received,nt"),
        ("0005 0000 0000 01", "nan,ERROR=Invalid MBAP length: 0,nt"),
        ("0006 0000 FFFF 01", "nan,ERROR=Invalid MBAP length: 65535,nt"),
        ("0007 0000 0003 01 03 00", "nan,ERROR=Response is too short for the tag,nt"),
        ("0008 0000 0006 01 03 02 04D2", "1234.000000"),
        (None, "nan,ERROR=End of file,nt"),
    ], start=1):
        connection = listener.accept()
        connection.expect(f"{number:04X} 0000 0006 01 03 000A 0001")
        connection.write(answer) if answer else connection.close()
        assert records.next().untimed == record, answer


def test_a_unix_socket_endpoint(redis, programs):
    server = socket.create_server("/run/meter.sock", family=socket.AF_UNIX)
    programs.start("fieldreader", over_tcp(one_register(), endpoint="unix:///run/meter.sock", scan_rate_ms=600_000),
                   ready=False)
    connection = server.accept()[0]
    ModbusSlave().serve(Stream(connection.fileno()), "tcp")
    assert good_value(redis, "hr") == 0


def test_a_stop_while_a_pulse_waits_for_its_answer_does_not_leave_the_output_on(redis, programs, serial_port):
    line, feedback = serial_port(), redis.subscribe("t/out")
    outputs = job("device_status", tag("out", "05|00|00|00|00", pulse_short_time_ms=10))
    meter = device(SERIAL, [outputs], id=1, device=line.path, timeout_ms=30000)
    program = programs.start("fieldreader", config(meter), "-d", 7)
    redis.publish("t/out/in", "1,1,qu=1")
    line.expect(on := "01 05 0000 FF00 8C3A")
    redis.publish("t/out/in", "1,2")
    feedback.until(lambda record: record.time == 2)

    program.process.send_signal(signal.SIGTERM)
    program.wait_output("Terminating...")
    line.write(on)
    line.expect(off := "01 05 0000 0000 CDCA")
    line.write(off)
    assert program.wait_exit() == signal.SIGTERM
    assert [feedback.next().text for _ in range(2)] == ["1.000000,1,cot=10,qu=1", "1.000000,2,cot=10,cotn"]
    assert not line.readable(0)


COIL_9 = "01|00|09|00|01"
ON, OFF = "05 0009 FF00", "05 0009 0000"


class Exchange:
    """One request of fieldreader's, which opens a connection for each, read by hand."""

    def __init__(self, listener, pdu):
        self.stream = listener.accept()
        self.request = self.stream.read(12)
        assert self.request[7:] == bytes.fromhex(pdu)

    def answer(self):
        self.stream.write(self.request)  # the answer to a write echoes it
        self.stream.close()

    def reset(self):
        self.stream.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.stream.socket.close()


def start_a_pulse(redis, programs, listener):
    """Sends a pulse of 1.5 s to coil 9, and returns the program, the coil's records and the on write, unanswered."""
    outputs = job("device_status", tag("coil", COIL_9, "DIGITAL", pulse_short_time_ms=1500))
    program = programs.start("fieldreader", config(device(TCP, [outputs], id=1, ip="127.0.0.1", port=502,
                                                          timeout_ms=1000)), "-d", 7)
    records = redis.subscribe("t/coil")
    redis.publish("t/coil/in", "1,1,qu=1")
    assert records.next()["cot"] == "7"
    return program, records, Exchange(listener, ON)


def accept_and_close(listener, seconds):
    end = time.monotonic() + seconds
    while (left := end - time.monotonic()) > 0:
        try:
            listener.accept(timeout=left).close()
        except TimeoutError:
            pass


def fail_the_off_write(listener, off, failure):
    """Fails the off write that has just come, and others for a while, in the given way. Returns the listener."""
    if failure == "refused":
        off.stream.close()
        listener.close()
        time.sleep(1)
        return TcpListener(502)
    if failure == "closed at once":
        off.stream.close()
        accept_and_close(listener, 1)
    else:  # unanswered until the time-out, twice
        Exchange(listener, OFF)
    return listener


@pytest.mark.parametrize("failure", ["refused", "closed at once", "unanswered"])
def test_an_off_write_is_repeated_until_the_device_answers_it(redis, programs, failure):
    listener = TcpListener(502)
    program, records, on = start_a_pulse(redis, programs, listener)
    on.answer()
    listener = fail_the_off_write(listener, Exchange(listener, OFF), failure)
    program.wait_output("Tag coil: the output is on until the device takes its off write (0)")
    Exchange(listener, OFF).answer()
    assert records.next().untimed == "1.000000,cot=10,qu=1"


@pytest.mark.parametrize("framing", ["rtu", "ascii"])
def test_an_off_write_that_a_serial_slave_leaves_unanswered_is_repeated(redis, programs, serial_port, framing):
    line, slave = serial_port(), ModbusSlave()
    slave.serve(line, framing)
    outputs = job("device_status", tag("coil", COIL_9, "DIGITAL", pulse_short_time_ms=1500))
    program = programs.start("fieldreader", config(device(SERIAL, [outputs], id=1, device=line.path, timeout_ms=500,
                                                          ascii=int(framing == "ascii"))), "-d", 7)
    records = redis.subscribe("t/coil")
    redis.publish("t/coil/in", "1,1,qu=1")
    assert records.next()["cot"] == "7"
    wait_for(lambda: slave.writes, "the on write")
    slave.silent = True  # for the off write only
    program.wait_output("Tag coil: the output is on until the device takes its off write (0)")
    slave.silent = False
    assert records.next().untimed == "1.000000,cot=10,qu=1"
    assert slave.writes == [(5, 9, [1]), (5, 9, [0])] and slave.coils[9] == 0


def test_an_on_write_without_an_answer_fails_and_is_undone(redis, programs):
    listener = TcpListener(502)
    program, records, on = start_a_pulse(redis, programs, listener)
    on.reset()  # it may have been carried out
    assert records.next().untimed == "1.000000,cot=10,cotn,qu=1"
    Exchange(listener, OFF).answer()
    program.wait_output("Command result (ERR)")
    assert records.drain() == []


@pytest.mark.parametrize("device_is_back", [True, False])
def test_a_stop_ends_a_pulse_with_its_off_write_where_it_can(redis, programs, device_is_back):
    listener = TcpListener(502)
    program, records, on = start_a_pulse(redis, programs, listener)
    on.answer()
    program.process.send_signal(signal.SIGTERM)  # in the middle of the pulse
    program.wait_output("Terminating...")
    off = Exchange(listener, OFF)
    off.stream.close()
    if device_is_back:
        Exchange(listener, OFF).answer()
    else:
        listener.close()
    assert program.wait_exit() == signal.SIGTERM
    stays_on = "Tag coil: the output stays on, fieldreader stops before its off write (0)"
    assert (stays_on in program.stdout) != device_is_back
    assert records.until(lambda record: record["cot"] == "10").untimed == (
        "1.000000,cot=10,qu=1" if device_is_back else "1.000000,cot=10,cotn,qu=1")


def test_losing_redis_does_not_leave_a_pulse_on(redis, programs):
    listener = TcpListener(502)
    program, records, on = start_a_pulse(redis, programs, listener)
    on.answer()
    Exchange(listener, OFF).stream.close()
    program.wait_output("the output is on until the device takes its off write")
    redis.stop()
    Exchange(listener, OFF).answer()
    program.stop()
    assert "the output stays on" not in program.stdout
