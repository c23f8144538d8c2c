import json
import re
import socket
import struct
import subprocess
import threading
import time

import pytest
from pymodbus.client import ModbusSerialClient, ModbusTcpClient
from pymodbus.framer.ascii_framer import ModbusAsciiFramer
from pymodbus.framer.rtu_framer import ModbusRtuFramer

from support import DEADLINE, EXAMPLES, tracker, wait_for
from support.modbus_slave import ModbusSlave
from support.programs import EMULATOR, SANITIZED
from support.redis import Connection
from support.wire import TcpStream, null_modem

PORT = 15021
LINE = {"device": "/dev/ttyS0", "baudrate": 9600, "databits": 8, "stopbits": 1, "parity": "none", "flowcontrol": "none"}
STATUS = [{"enable": True, "tag_job_todo": todo, "input_topic": "", "output_topic": topic}
          for todo, topic in [("COMMUNICATION_STATUS|any", "link"), ("DEVICE_RUNNING", "running")]]


def signal(name, table, address, number_type="UNSIGNED16", **keys):
    place = keys or {"slave_id": 1, "register_address": address}
    return {"enable": True, "function": table, "number_type": number_type, "input_topic": f"t/{name}",
            "output_topic": f"cmd/{name}", **place}


def device(*signals, mode="tcp", **keys):
    place = {"bind_address": "127.0.0.1", "port": PORT, "host": "127.0.0.1"} if mode == "tcp" else LINE
    return {"enable": True, "device_alias": "gw", "mode": mode, **place, "signals": [*signals, *STATUS]} | keys


def older_device(*signals, mode):
    place = {"bind_address": "localhost", "port": PORT, "host": ["127.0.0.1"]} if mode == "tcp" else {}
    used = {"enable": True, "alias": "gw", "device": LINE["device"], "ascii": int(mode != "rtu"), **place,
            "signals": list(signals)}
    return {"devices": [device(mode="tcp", port=1), used]}


def mbpoll(*arguments, target=("-p", PORT, "127.0.0.1"), write=()):
    """The values read, or None when the request failed."""
    command = ["mbpoll", "-0", "-1", "-o", 10, *arguments, *target, *write]
    result = subprocess.run(list(map(str, command)), capture_output=True, text=True)
    return re.findall(r"^\[\d+\]:\s+(\S+)", result.stdout, re.M) if result.returncode == 0 else None


def exchange(stream, pdu):
    pdu = bytes.fromhex(pdu)
    stream.write(bytes([0x12, 0x34, 0, 0, 0, len(pdu) + 1, 1]) + pdu)
    return stream.read(stream.read(7)[5] - 1).hex(" ").upper()


def tracked(kind):
    return tracker.hosts(f"Modbus-publisher-0-{kind}")


def test_the_examples_carry_values_up_and_commands_down(redis, programs):
    slave = ModbusSlave().listen(15020)
    slave.holding[10:13] = [1234, 0x4366, 0x8000]
    publisher = programs.start("modbus-publisher", EXAMPLES / "modbus-publisher.json")
    assert [redis.newest(f"gateway/{name}").untimed for name in ("running", "link")] == [
        "1.000000,type=dp", "2.000000,type=dp"]
    assert mbpoll("-r", 10) is None

    collector = programs.start("modbus-collector", EXAMPLES / "modbus-collector.json")
    assert wait_for(lambda: mbpoll("-r", 100, "-t", "3:float", "-B")) == ["230.5"]
    assert mbpoll("-r", 10) == ["1234"]
    assert mbpoll("-r", 10, write=[42]) == mbpoll("-r", 5, "-t", 0, write=[1]) == []
    wait_for(lambda: slave.writes == [(6, 10, [42]), (5, 5, [1])], "both writes at the slave")

    collector.stop()
    wait_for(lambda: mbpoll("-r", 10) is None, "the value to become invalid")
    assert publisher.stop() == 1 and not publisher.ready_file.exists()
    assert redis.newest("gateway/running").value == 2


@pytest.mark.parametrize("keys", [device, older_device])
@pytest.mark.parametrize("mode", ["tcp", "rtu", "ascii"])
def test_masters_read_and_write(redis, programs, serial_port, mode, keys):
    null_modem(serial_port(), serial_port())
    for name, value in {"word": 70000, "float": 1.5, "input": -2, "bit": 1, "a": 0, "b": 1, "byte": 0x82}.items():
        redis.store(f"t/{name}", f"{value},0")
    programs.start("modbus-publisher", keys(
        signal("word", 3, 10), signal("shadowed", 3, 10), signal("float", 3, 11, "SW16.FLOAT32"),
        signal("input", 4, 0, "?", slave_address=1, offset=7, size=1, number_format="SIGNED16"),
        signal("bit", 2, 3, "DIGITAL"), signal("b", 1, 1, "DIGITAL"), signal("a", 1, 0, "DIGITAL"),
        signal("byte", 1, 0, "UNSIGNED8", common_address=1, info_address=2, size=8), mode=mode))
    commands = redis.subscribe("cmd/*")

    def published():
        return [(topic, re.fullmatch(r"(.*),\d{13}", text)[1]) for topic, text in commands.drain()]

    if mode == "tcp":
        master = ModbusTcpClient("127.0.0.1", PORT, timeout=DEADLINE)
    else:
        framer = ModbusRtuFramer if mode == "rtu" else ModbusAsciiFramer
        master = ModbusSerialClient("/dev/ttyS1", framer=framer, baudrate=9600, timeout=DEADLINE)
    assert master.read_holding_registers(10, 3, slave=1).registers == [4464, 0, 0x3FC0]
    assert master.read_input_registers(7, 1, slave=1).registers == [0xFFFE]
    assert master.read_discrete_inputs(3, 2, slave=1).bits[:2] == [1, 0]
    assert master.read_coils(0, 10, slave=1).bits[:10] == [0, 1, 0, 1, 0, 0, 0, 0, 0, 1]
    assert master.read_holding_registers(10, 1, slave=7).exception_code == 2

    assert master.write_register(10, 42, slave=1).value == 42
    assert master.write_coil(1, True, slave=1).value is True
    assert master.write_registers(10, [43, 0, 0x4120], slave=1).count == 3
    assert master.write_coils(0, [1, 0, 1, 0, 0, 0, 0, 0, 0, 0], slave=1).count == 10
    assert published() == [("cmd/word", "42.000000"), ("cmd/b", "1.000000"), ("cmd/word", "43.000000"),
                           ("cmd/float", "10.000000"), ("cmd/a", "1.000000"), ("cmd/b", "0.000000"),
                           ("cmd/byte", "1.000000")]
    assert redis("LLEN", "cmd/word") == 1
    master.close()

    if mode != "ascii":
        target = ("-p", PORT, "127.0.0.1") if mode == "tcp" else ("-m", "rtu", "-b", 9600, "-P", "none", "/dev/ttyS1")
        assert mbpoll("-r", 11, "-t", "4:float", target=target) == ["10"]
        assert mbpoll("-r", 10, target=target, write=[44]) == []
        assert published() == [("cmd/word", "44.000000")]


def test_who_may_connect_and_the_status_of_the_link(redis, programs):
    statuses = redis.subscribe("link")
    program = programs.start("modbus-publisher", device(host=["127.0.0.1", "127.0.0.3"]), "-d7")
    assert tracked("TCP") == {"127.0.0.1": "false", "127.0.0.3": "false"}
    assert TcpStream.connect(PORT, source="127.0.0.2").wait_closed() == b""

    first, second, other = (TcpStream.connect(PORT, f"127.0.0.{n}") for n in (1, 1, 3))
    assert [statuses.next().value for _ in range(4)] == [2, 1, 1, 1]
    first.close()
    other.close()
    program.wait_output("Slave stopped", count=2)
    assert exchange(second, "03 0000 0001") == "83 02"
    assert statuses.drain() == [] and tracked("TCP") == {"127.0.0.1": "true", "127.0.0.3": "false"}
    second.close()
    assert statuses.next().value == 2 and tracked("TCP")["127.0.0.1"] == "false"


def test_a_value_stored_while_the_publisher_subscribes_is_served(redis, programs):
    with redis.hold_subscribe("t/word") as gate:
        program = programs.start("modbus-publisher", device(signal("word", 3, 10)), ready=False)
        gate.wait_held()
        redis.store("t/word", "7,7")
    program.wait_ready()
    assert mbpoll("-r", 10) == ["7"]


def master_with_little_room(redis, programs, timeout):
    """A master whose socket takes few answers, at a publisher with 128 registers to answer with."""
    redis.store("t/x", "1,0")
    programs.start("modbus-publisher", device(*(signal("x", 3, 4 * n, "DOUBLE") for n in range(32))))
    master = socket.socket()
    master.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
    master.connect(("127.0.0.1", PORT))
    master.settimeout(timeout)
    return master


def test_a_master_that_does_not_read_holds_up_nobody(redis, programs):
    deaf = master_with_little_room(redis, programs, 0.5)
    with pytest.raises(TimeoutError):
        while True:
            deaf.sendall(bytes.fromhex("0001 0000 0006 01 03 0000 007D") * 100)
    assert exchange(TcpStream.connect(PORT), "03 0000 0001") == "03 02 3F F0"


def test_answers_that_wait_for_a_slow_master_arrive_whole_and_in_order(redis, programs):
    slow = master_with_little_room(redis, programs, DEADLINE)
    # More answers than the sockets hold, so that most of them wait for the master, and some are cut.
    count = 2_000 if SANITIZED or EMULATOR else 20_000  # still far more than the sockets hold, at their pace
    requests = b"".join(struct.pack(">HHHBBHH", n, 0, 6, 1, 3, 0, 125) for n in range(count))
    sender = threading.Thread(target=slow.sendall, args=(requests,))
    sender.start()
    values = bytes.fromhex("3FF0 0000 0000 0000") * 31 + bytes.fromhex("3FF0")
    expected = b"".join(struct.pack(">HHHBBB", n, 0, 253, 1, 3, 250) + values for n in range(count))
    received = bytearray()
    while len(received) < len(expected) and (piece := slow.recv(1 << 20)):
        received += piece
    sender.join()
    assert received == expected


def test_a_serial_master_comes_and_goes(redis, programs, serial_port):
    line = serial_port()
    redis.store("t/word", "1234,0")
    statuses = redis.subscribe("link")
    program = programs.start("modbus-publisher", device(signal("word", 3, 10), mode="ascii", keep_alive_timeout=1))
    line.write(b":0103000A0001F1\r\n")
    line.expect(b":01030204D224\r\n")
    assert [statuses.next().value for _ in range(3)] == [2, 1, 2] and tracked("SERIAL") == {line.path: "false"}
    assert program.stop() == 1 and statuses.next().value == 2 and statuses.drain() == []


@pytest.mark.parametrize("mode, bad_frames, good, answer", [
    ("ascii", [b":0106000A0063\r\n", b":01\r\n", b":0103000A", b":0103000A0001F2\r\n", b"\x00\xff"],
     b":0103000A0001F1\r\n", b":01030204D224\r\n"),
    ("rtu", ["01 03 00", "01 03 000A 0001 A409", "01 06 000A"], "01 03 000A 0001 A408", "01 03 02 04D2 3AD9"),
])
def test_a_bad_frame_costs_only_itself(redis, programs, serial_port, mode, bad_frames, good, answer):
    line = serial_port()
    redis.store("t/word", "1234,0")
    programs.start("modbus-publisher", device(signal("word", 3, 10), mode=mode))
    for bad in bad_frames:
        line.write(bad)
        line.write(good)
        line.expect(answer)


@pytest.mark.parametrize("fragment", ["01 10 0000 007B F6", "01 0F 0000 07B0 F6 FFFF", "01 10 000A 0002 04 0001"])
def test_an_rtu_frame_that_its_master_cuts_off_costs_only_itself(redis, programs, serial_port, fragment):
    line = serial_port()
    redis.store("t/word", "1234,0")
    programs.start("modbus-publisher", device(signal("word", 3, 10), mode="rtu"))
    for _ in range(2):
        line.write(fragment)
        time.sleep(0.1)  # the master waits out its time-out
        line.write("01 03 000A 0001 A408")
        line.expect("01 03 02 04D2 3AD9")

    # A pause within a frame does not end it.
    line.write("01 10 000A 0001 02")
    time.sleep(0.1)
    line.write("04D2 2467")
    line.expect("01 10 000A 0001 21CB")


def test_redis_faults(redis, programs):
    config = device(signal("word", 3, 0), signal("text", 3, 1), signal("string", 3, 2))
    redis.store("t/word", "7,0")
    redis.store("t/text", "not a record")
    for key in ("t/string", "cmd/word", "link"):
        redis("SET", key, "no list")
    program = programs.start("modbus-publisher", config)
    master = TcpStream.connect(PORT)
    assert exchange(master, "03 0001 0001") == exchange(master, "03 0002 0001") == "83 02"
    assert exchange(master, "06 0000 0009") == "86 04" and exchange(master, "03 0000 0001") == "03 02 00 07"

    redis.stop()
    assert program.wait_exit() == 1
    program = programs.start("modbus-publisher", config)
    master = TcpStream.connect(PORT)
    assert exchange(master, "06 0000 0009") == "86 04" and exchange(master, "03 0000 0001") == "83 02"

    redis.start()
    redis.store("t/word", "8,0")
    wait_for(lambda: exchange(master, "03 0000 0001") == "03 02 00 08", "the value, now that Redis is there")
    assert [redis.newest(topic).value for topic in ("running", "link")] == [1, 1]
    assert exchange(master, "06 0000 0009") == "06 00 00 00 09" and redis.newest("cmd/word").value == 9
    redis.stop()
    assert program.wait_exit() == 1


@pytest.mark.parametrize("config, message", [
    (device(mode="rtu"), "Could not connect serial port: /dev/ttyS0"),
    ({"enable": False}, "Could not connect serial port: "),
    ({"enable": False, "bind_address": "?"}, "Started TCP server"),
])
def test_it_stays_up_with_nothing_to_serve(redis, programs, config, message):
    program = programs.start("modbus-publisher", config, "-d7")
    assert message in program.stdout and program.running and program.stop() == 1


@pytest.mark.parametrize("config, message", [
    ({key: value for key, value in device().items() if key != "host"}, "host ip address must be set"),
    (device(signal("x", 3, 0, "WORD")), "Failed to load signal: Invalid number size: WORD"),
    (device({"tag_job_todo": "DEVICE_ERROR"}), "Failed to load device status signal: "),
    (device(mode="rtu", databits=264), "invalid character_size value"),
    (device(bind_address="192.0.2.1"), "bind"),
])
def test_failed_starts(redis, programs, config, message):
    program = programs.start("modbus-publisher", config, ready=False)
    assert program.wait_exit() == 1 and message in program.stderr and not program.ready_file.exists()


def monitored(redis, start):
    """Runs start() with MONITOR on, and returns every command that Redis ran meanwhile, as lists of words."""
    monitor = Connection()
    monitor.send(("MONITOR",))
    assert monitor.receive() == "OK"
    start()
    redis("ECHO", "started")
    commands = []
    while (words := [re.sub(r"\\(.)", r"\1", word) for word in re.findall(r'"((?:[^"\\]|\\.)*)"',
                                                                             monitor.receive())]) != ["ECHO", "started"]:
        commands.append(words)
    monitor.socket.close()
    return commands


def test_a_start_with_many_signals_reads_what_one_by_one_would_and_serves_the_same(redis, programs):
    # More than one batch of signals, and every kind of stored list among them.
    count = 2500
    faults = {7: None, 1030: "junk", 1500: "string", 2047: "5,0,iv", 2499: None}
    shared = {2048: "t/2", 2049: "t/2"}  # two signals of one topic: one channel, two reads
    for first in range(0, count, 500):
        redis.pipeline([("RPUSH", f"t/{n}", f"{n},0", "older") for n in range(first, first + 500) if n not in faults])
    redis("LPUSH", "t/1030", "junk")
    redis("SET", "t/1500", "a string, not a list")
    redis("LPUSH", "t/2047", "5,0,iv")
    topics = {n: shared.get(n, f"t/{n}") for n in range(count)}
    signals = [signal(str(n), 3, n) | {"input_topic": topic} for n, topic in topics.items()]

    def start():
        programs.start("modbus-publisher", device(*signals))

    commands = monitored(redis, start)
    reads = [words for words in commands if words[0] in ("SUBSCRIBE", "LLEN", "LINDEX")]
    # One by one, each signal in address order is subscribed (a topic once), its length read, and its head when it has
    # one. The list that is a string is refused at LLEN, and read no further.
    expected, subscribed = [], set()
    for n, topic in topics.items():
        if topic not in subscribed:
            expected.append(["SUBSCRIBE", topic])
            subscribed.add(topic)
        expected.append(["LLEN", topic])
        if faults.get(n, "") not in (None, "string"):
            expected.append(["LINDEX", topic, "0"])
    assert sorted(reads) == sorted(expected)
    for topic in subscribed:
        assert [words[0] for words in reads if words[1] == topic][:3] in (["SUBSCRIBE", "LLEN", "LINDEX"],
                                                                           ["SUBSCRIBE", "LLEN"])
    # Not one round trip after the other: the second signal's length is asked before the first signal's head.
    assert reads.index(["LLEN", "t/1"]) < reads.index(["LINDEX", "t/0", "0"])

    stream = TcpStream.connect(PORT)
    served = {n: int(topics[n][2:]) for n in range(count) if n not in faults}
    for n in range(count):
        answer = exchange(stream, f"03 {n:04X} 0001")
        assert answer == (f"03 02 {served[n] >> 8:02X} {served[n] & 0xFF:02X}" if n in served else "83 02"), n
    # Each batch's subscriptions reach their own signals.
    for n in (0, 1023, 1024, 2048, 2499):
        redis.store(topics[n], "4660,1")
    wait_for(lambda: exchange(stream, f"03 {2499:04X} 0001") == "03 02 12 34", "the new value")
    assert [exchange(stream, f"03 {n:04X} 0001") for n in (0, 1023, 1024, 2048, 2049)] == ["03 02 12 34"] * 5


BAD = signal("bad", 3, 9, "WORD")


# Only the last device's first list of signals is read, whatever else the file holds.
@pytest.mark.parametrize("text, served", [
    ('{"devices": [%s, %s]}' % (json.dumps(device(BAD)), json.dumps(device(signal("a", 3, 1)))), {1: 1}),
    (json.dumps(device(signal("a", 3, 1)))[:-1] + ', "signals": [%s]}' % json.dumps(BAD), {1: 1}),
    (json.dumps(device(signal("a", 3, 1)) | {"signals": {"x": signal("a", 3, 1), "y": signal("b", 3, 2)}}),
     {1: 1, 2: 2}),
    (json.dumps(device(signal("b", 3, 2)) | {"devices": []}), {2: 2}),
    (json.dumps({"devices": [device(signal("a", 3, 1)), device(BAD, enable=False)]}), None),  # serves nobody
    (json.dumps({"devices": [device(BAD), device()], "signals": [BAD]}), {}),
])
def test_the_signals_of_the_device_and_only_those_are_read(redis, programs, text, served):
    redis.store("t/a", "1,0")
    redis.store("t/b", "2,0")
    program = programs.start("modbus-publisher", text)
    if served is None:
        assert program.stop() == 1
        return
    stream = TcpStream.connect(PORT)
    for address in range(4):
        expected = f"03 02 00 {served[address]:02X}" if address in served else "83 02"
        assert exchange(stream, f"03 {address:04X} 0001") == expected, address
