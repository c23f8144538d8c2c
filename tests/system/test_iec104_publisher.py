import signal as signals
import socket
import struct
import time
from pathlib import Path

import pytest

from support import EXAMPLES, tls, tracker, tshark, wait_for
from support.clockmux import STATUS, Clockmux
from support.iec104_master import (STARTDT, STARTDT_CON, STOPDT, STOPDT_CON, TESTFR, Iec104Master, config, station)
from support.iec_master_asdu import CENTURY_EDGES, CP56_FIELDS, Sizes, cp56, signal
from support.wire import TcpStream

PROGRAM = "iec104-publisher"
POINT, SWITCH = signal(1001, 13, "p"), signal(2001, 45, "sw")
RUNNING = {"enable": True, "tag_job_todo": "device_running", "input_topic": "", "output_topic": "running"}
TLS_FILES = {"tls_local_certificate": "gateway.pem", "tls_private_key": "gateway.key", "tls_peer_certificate": "ca.pem"}
T0 = 1700000000000


@pytest.fixture
def start(redis, programs):
    return lambda *signal_list, **keys: programs.start(PROGRAM, config(station(signal_list, **keys)))


def publish_singly(redis, values, topic="p", key="events/cc1"):
    """Each one is in the event list before the next is published."""
    stored = redis.subscribe(key)
    for value in values:
        redis.publish(topic, f"{value},{T0}")
        stored.next()


def tracked_hosts(index=0):
    return tracker.hosts(f"IEC104-publisher-{index}-TCP")


def devices(*elements):
    return {"devices": [{"port": 2404, "bind_address": "127.0.0.1"} | element for element in elements]}


@pytest.mark.parametrize("piecemeal", [False, True])
def test_the_example_serves_an_interrogation_a_command_and_an_event(redis, programs, piecemeal):
    redis("LPUSH", "dev/p/value", "12.500000,1700000000000")
    commands = redis.subscribe("dev/sw/cmd")
    program = programs.start(PROGRAM, EXAMPLES / "iec104-publisher.json", "-d", 7, "-r", "-f", "-t")
    master = Iec104Master(acknowledging=False).start()

    def send(text):
        frame = bytes.fromhex(text)
        master.conversation.append((True, frame))
        for part in [bytes([octet]) for octet in frame] if piecemeal else [frame]:
            master.stream.write(part)
            time.sleep(0.002)

    def expect(text):
        assert master.frame() == bytes.fromhex(text)

    send("68 0E 00 00 00 00 64 01 06 00 01 00 00 00 00 14")
    expect("68 0E 00 00 02 00 64 01 07 00 01 00 00 00 00 14")
    expect("68 12 02 00 02 00 0D 01 14 00 01 00 E9 03 00 00 00 48 41 00")
    expect("68 0E 04 00 02 00 64 01 0A 00 01 00 00 00 00 14")
    send("68 0E 02 00 06 00 2D 01 06 00 01 00 D1 07 00 01")
    command = commands.next()
    assert command.untimed == "1.000000,asdu=1,cmd,cot=6,ioa=2001,org=0,qu=0,type=sp"
    for cause in (7, 10):
        redis.publish("dev/sw/state", command.text.replace("cot=6", f"cot={cause}"))
    expect("68 0E 06 00 04 00 2D 01 07 00 01 00 D1 07 00 01")
    expect("68 0E 08 00 04 00 2D 01 0A 00 01 00 D1 07 00 01")
    for text in ("junk", "1,2,cot=x", "1,2,cot=200", "1,2,ioa=x", "13.000000,1700000001000"):
        redis.publish("dev/p/value", text)
    expect("68 12 0A 00 04 00 0D 01 03 00 01 00 E9 03 00 00 00 50 41 00")

    tshark.assert_well_formed(master.conversation, 2404, "iec60870_asdu")
    assert redis.newest("cc1/running").untimed == "1.000000,asdu=0,cot=3,fan=0,ioa=0,sin=0,type=dp"
    assert program.stop() == signals.SIGTERM and program.ready_file.exists()
    assert "Alias: cc1 IP: 127.0.0.1 | Session started!" in program.stdout


@pytest.mark.parametrize("configuration, status, message", [
    (config({k: v for k, v in station([]).items() if k != "host"}), 2, "host ip address must be set"),
    (config(station([], asdu_size=3)), 2, "asdu_size must be from 1 to 2"),
    (config(port=70000), 2, "port must be from"),
    (config(tls="yes"), 2, "tls must be"),
    (config(tls={"enable": True}), 2, "tls must be"),
    (config(tls=1), 2, "Unable to find tls certificate's filenames or paths"),
    (devices(station([], tls=1, **TLS_FILES), station([], "spare", enable=False)), 2, "asks for TLS"),
    (config(tls=1, **TLS_FILES), 1, "Error calling ssl::context::load_verify_file(..): "),
    (config(bind_address="nowhere"), 1, "Invalid argument"),
])
def test_a_faulty_configuration_ends_the_start(redis, programs, configuration, status, message):
    program = programs.start(PROGRAM, configuration, "-d", 3, ready=False)
    assert program.wait_exit() == status
    assert message in program.stdout and not program.ready_file.exists()


def test_losing_redis_ends_the_program(redis, start):
    program = start(POINT, RUNNING)
    Iec104Master().start().drain()
    redis.stop()
    assert program.wait_exit() == 2
    assert tracked_hosts() == {"127.0.0.1": "false"}


def test_a_full_window_holds_events_back_without_losing_any(redis, start):
    start(POINT, SWITCH, cache_size=100)
    master = Iec104Master(acknowledging=False).start()
    publish_singly(redis, range(150))
    assert [asdu.values for asdu in master.drain()] == [[(1001, n)] for n in range(12)]
    assert redis("LLEN", "events/cc1") == 50

    master.send(45, 9, "01")  # its refusal waits its turn, although the queue is full
    master.acknowledging = True
    master.acknowledge()
    assert master.values(139) == [(1001, n) for n in range(12, 100)] + [(9, 1)] + [(1001, n) for n in range(100, 150)]
    assert master.drain() == []


def test_a_burst_larger_than_the_list_reaches_a_started_master(redis, start):
    start(POINT, cache_size=5)
    master = Iec104Master().start()
    redis.pipeline([("PUBLISH", "p", f"{n},{T0}") for n in range(90)])
    assert master.values(90) == [(1001, n) for n in range(90)]


def test_the_next_connection_gets_unacknowledged_events_but_no_answers(redis, start):
    start(POINT, SWITCH)
    master = Iec104Master(acknowledging=False).start()
    for text in ("0,1", "1,1", "2,1,cot=11"):
        redis.publish("p", text)
        master.receive()
    master.send(45, 9, "01")
    master.receive()
    redis.publish("sw", "1,1,cmd,cot=47,cotn,type=sp")  # an outstation's refusal, passed up by its collector
    assert master.receive().head == (45, 47, True)
    master.acknowledge(1)
    master.drain()
    master.close()
    publish_singly(redis, [3])

    master = Iec104Master().start()
    assert [(asdu.cause, asdu.values[0][1]) for asdu in master.drain()] == [(3, 1), (11, 2), (3, 3)]


def test_a_standby_host_comes_and_goes_and_takes_over(redis, start):
    def clients():
        return len(redis("CLIENT", "LIST").splitlines())

    start(POINT, RUNNING, host=["127.0.0.1", "127.0.0.2"])
    assert tracked_hosts() == {"127.0.0.1": "false", "127.0.0.2": "false"}
    status = redis.subscribe("running")
    active = Iec104Master(acknowledging=False).start()
    before = clients()
    for _ in range(4):  # each replaces the one before
        standby = Iec104Master(source="127.0.0.2")
        standby.drain()
    standby.close()
    wait_for(lambda: clients() == before, "the standby's Redis connections to go")
    redis.publish("p", "5,1")
    assert active.values(1) == [(1001, 5)]

    standby = Iec104Master(source="127.0.0.2").start()
    assert standby.values(1) == [(1001, 5)]
    active.stream.wait_closed()
    standby.drain()
    assert tracked_hosts() == {"127.0.0.1": "false", "127.0.0.2": "true"}
    assert {text[0] for _, text in status.drain()} == {"1"}
    standby.close()
    assert status.next().value == 2
    assert TcpStream.connect(2404, "127.0.0.3").wait_closed() == b""


@pytest.mark.parametrize("host", ["127.0.0.1", "::ffff:127.0.0.1"])
def test_an_ipv4_host_of_an_ipv6_server_has_two_spellings(redis, programs, host):
    if not Path("/proc/net/if_inet6").exists():
        pytest.skip("the kernel has no IPv6")
    programs.start(PROGRAM, config(station([POINT], host=host), bind_address="::"))
    assert Iec104Master().start().drain() == []


def test_frames_in_flight_survive_a_stop_and_start(redis, start):
    start(POINT)
    master = Iec104Master(acknowledging=False).start()
    publish_singly(redis, range(3))
    master.send(100, 0, "15")
    assert len(master.drain()) == 4
    master.write(STOPDT)
    assert master.frame() == STOPDT_CON
    master.acknowledge(1)

    assert master.start().values(2) == [(1001, 1), (1001, 2)]
    master.acknowledge(5)  # of the repeated frames, only the first
    master.drain()
    assert [asdu.values for asdu in Iec104Master().start().drain()] == [[(1001, 2)]]


def test_timers_acknowledge_test_and_close(redis, programs):
    programs.start(PROGRAM, config(station([POINT], t1=1), station([POINT], "cc2", host="127.0.0.2", t1=1),
                                   station([POINT], "cc3", host="127.0.0.3", t2=1, t3=3)))
    assert Iec104Master().stream.wait_closed() == TESTFR
    deaf = Iec104Master(source="127.0.0.2", acknowledging=False).start()
    redis.publish("p", "1,1")
    deaf.receive()
    deaf.stream.wait_closed()

    master = Iec104Master(source="127.0.0.3").start()
    master.receive()
    master.send(103, 0, cp56(T0))  # not answered, as time_sync is off
    assert master.frame() == bytes.fromhex("68 04 01 00 02 00")
    assert master.raw_frame() == TESTFR


def test_requests_that_are_refused(redis, start):
    commands = redis.subscribe("*/cmd")
    start(POINT, SWITCH, signal(2002, 46, "dc"), signal(2003, 58, "timed"), signal(2004, 51, "bits"), time_sync=True)
    master = Iec104Master().start()
    build = master.sizes.build
    for request, cause_octet in [
        (build(45, [(9, "01")]), 0x47), (build(45, [(2001, "01")], ca=2), 0x47), (build(45, [(2002, "01")]), 0x47),
        (build(45, [(9, "01"), (2001, "01")]), 0x47), (build(45, []), 0x47), (build(103, []), 0x47),
        (build(45, [(2001, "01")], cause=8), 0x47), (build(45, [(2001, "01")], cause=0x86), 0xC7),
        (build(45, [(2001, "81")], originator=5), 0x47),  # a select, where none is configured
        (build(46, [(2002, "00")]), 0x47), (build(46, [(2002, "03")]), 0x47),
        (build(58, [(2003, b"\1" + cp56(int(time.time() * 1000)))]), 0x47),  # no command age is configured
        (build(100, [(0, "15")]), 0x47), (build(100, [(0, "14")], ca=0xFFFF), 0x47),
        (build(103, [(0, cp56(T0))], ca=2), 0x47),
        (build(51, [(2004, "01000000")]), 0x46), (build(101, [(0, "05")]), 0x46), (build(120, [(7, "ABCD")]), 0x46),
    ]:
        master.send_asdu(request)
        assert master.frame()[6:] == request[:2] + bytes([cause_octet]) + request[3:]

    master.send_asdu(bytes.fromhex("2D FF 06 00 01 00 01 00 00") + bytes(127))  # a sequence whose echo cannot fit
    assert master.receive().head == (45, 7, True)
    assert commands.drain() == []


def test_a_command_gets_one_answer_from_the_collector_or_the_time_out(redis, start):
    commands = redis.subscribe("*/cmd")
    start(SWITCH, signal(2002, 45, "dead"), command_timeout_ms=3000)
    master = Iec104Master().start()
    for _ in range(3):
        master.send(45, 2001, "01")
    texts = [commands.next().text for _ in range(3)]
    answers = [text.replace("cot=6", new) for text, new in zip(texts, ["cot=7", "cot=7", "cot=6,cotn"])]
    redis.pipeline([("PUBLISH", "sw", answer) for answer in answers])
    master.send(45, 2002, "01", originator=9)

    assert [master.receive().head for _ in range(3)] == [(45, 7, False), (45, 7, False), (45, 6, True)]
    late = master.receive()
    assert (late.head, late.originator, late.values) == ((45, 7, True), 9, [(2002, 1)])
    assert master.drain() == []


def test_the_log_names_the_topic_a_command_goes_out_on(redis, programs):
    commands = redis.subscribe("meter/switch/rout")
    program = programs.start(PROGRAM, devices(station([signal(2001, 45, "meter/switch/rin",
                                                              output_topic="meter/switch/rout")])), "-d", 7)
    Iec104Master().start().send(45, 2001, "01")
    commands.next()
    program.wait_output(" < Command: meter/switch/rout -> ")
    assert " < Command: meter/switch/rin" not in program.stdout


def test_select_before_operate_with_time_tags(redis, programs):
    commands = redis.subscribe("*/cmd")
    programs.start(PROGRAM, devices(station([signal(1, 63, "set", select_ms=60000)], command_age_ms=60000)))
    master = Iec104Master().start()
    now = int(time.time() * 1000)
    select, execute = (struct.pack("<fB", 2.5, qos) + cp56(now + n) for n, qos in enumerate((0x80, 0)))

    master.send(63, 1, execute)
    assert master.receive().head == (63, 7, True)
    master.send(63, 1, select)
    answer = master.receive()
    assert (answer.head, answer.objects) == ((63, 7, False), [(1, select)])
    master.send(63, 1, execute[:5] + cp56(now - 100000))  # too old: silence
    master.send(63, 1, execute)
    assert (command := commands.next()).time == now + 1

    redis.publish("set", command.text.replace("cot=6", "cot=7").replace(str(now + 1), "5"))
    answer = master.receive()
    assert (answer.head, answer.objects) == ((63, 7, False), [(1, execute)])
    assert commands.drain() == []


def test_a_monitored_signal_on_a_commands_topic_leaves_its_select_time_alone(redis, start):
    # The feedback comes after the command in address order, and has no select time of its own.
    commands = redis.subscribe("*/cmd")
    start(signal(2001, 45, "sw", select_ms=60000), signal(2002, 1, "fb", output_topic="sw/cmd"))
    master = Iec104Master().start()

    master.send(45, 2001, "01")  # an execute without its select
    assert master.receive().head == (45, 7, True)
    assert commands.drain() == []
    master.send(45, 2001, "81")
    assert master.receive().head == (45, 7, False)
    master.send(45, 2001, "01")
    assert commands.next().untimed == "1.000000,asdu=1,cmd,cot=6,ioa=2001,org=0,qu=0,type=sp"
    assert master.drain() == [] and commands.drain() == []


def test_clock_synchronisation_and_time_quality(redis, programs, board, start):
    start(signal(1, 36, "p"), time_sync=True)
    master = Iec104Master().start()
    master.send(103, 0, cp56(T0 + 123))
    assert master.receive().head == (103, 7, True)
    redis.publish("p", f"1,{T0}")
    assert master.receive().objects[0][1][7] & 0x80

    clock = Clockmux(programs, board).start(iec104=1)
    master.send(103, 0, cp56(2 ** 31 * 1000 + T0))
    assert master.receive().head == (103, 7, True)
    master.send(103, 0, cp56(T0 + 123))
    answer = master.receive()
    assert answer.head == (103, 7, False) and answer.objects[0][1] != cp56(T0 + 123)
    assert clock.wait_times() == [(T0 // 1000, 123000)]
    wait_for(lambda: redis.publish("p", f"1,{T0}") and master.receive().objects[0][1][5:] == cp56(T0), "a valid tag")
    assert redis("GET", STATUS) == "1"


def test_a_clock_status_announced_while_the_publisher_starts_is_kept(redis, programs):
    with redis.hold_subscribe(STATUS) as gate:
        program = programs.start(PROGRAM, config(station([signal(1, 36, "p")])), ready=False)
        gate.wait_held()
        redis.pipeline([("SET", STATUS, "1"), ("PUBLISH", STATUS, "1")])  # as clockmuxd announces it
    program.wait_ready()
    master = Iec104Master().start()
    redis.publish("p", f"1,{T0}")
    assert master.receive().objects[0][1][5:] == cp56(T0)  # valid


# A device whose clock fell back to 2000 is common: its times go out as they are.
def test_times_go_out_as_they_are_or_marked_invalid(redis, start):
    redis("SET", STATUS, "1")
    start(signal(1, 36, "p"))
    master = Iec104Master().start()
    for ms, _ in CENTURY_EDGES:
        redis.publish("p", f"1,{ms}")
        master.receive()
    assert tshark.fields(master.conversation, 2404, CP56_FIELDS, "iec60870_asdu.typeid == 36") == [
        fields for _, fields in CENTURY_EDGES]


# As the library's page says: sent, not topical where the element can say so.
def test_a_record_without_a_value_is_sent_and_marked(redis, start):
    elements = {1: "40", 3: "40", 5: "00 40", 7: "00000000 40", 13: "0000C07F 40", 15: "00000000 80", 21: "0000",
                30: "40", 36: "0000C07F 40", 37: "00000000 80"}
    start(*(signal(kind, kind, f"t{kind}") for kind in elements))
    master = Iec104Master().start()
    for kind in elements:
        redis.publish(f"t{kind}", f"nan,{T0}")
        asdu = master.receive()
        assert (asdu.type, asdu.objects[0][0]) == (kind, kind)
        assert asdu.objects[0][1][:len(bytes.fromhex(elements[kind]))] == bytes.fromhex(elements[kind]), kind
    tshark.assert_well_formed(master.conversation, 2404, "iec60870_asdu")


def test_an_interrogation_maps_types_and_fills_frames(redis, start):
    kinds = {1: 1, 30: 1, 31: 3, 32: 5, 34: 9, 35: 11, 21: 21, 7: None, 15: None, 14: None, 45: None}
    redis.store("v", f"1,{T0},cot=3")
    redis("SET", "no-list", "x")
    redis.store("bad", "junk")
    start(*(signal(kind, kind, "v") for kind in kinds), *(signal(100 + n, 36, "empty") for n in range(40)),
          signal(50, 1, "v", gi=False), signal(51, 1, "v", ca=2), signal(52, 1, "no-list"), signal(53, 1, "bad"),
          message_size=1000, cot_size=1, asdu_size=1, ioa_size=2)
    *data, first, second = Iec104Master(sizes=Sizes(1, 1, 2)).start().interrogate()
    assert {ioa: (asdu.type, asdu.cause, value) for asdu in data for ioa, value in asdu.values} == {
        ioa: (kind, 20, 1) for ioa, kind in kinds.items() if kind}
    assert (first.type, len(first.objects), len(second.objects)) == (13, 35, 5)
    assert first.objects[0] == (100, bytes.fromhex("00 00 C0 7F 40"))


def test_an_event_that_overtakes_the_interrogation_is_not_undone(redis, start):
    redis.store("last", "1,1")
    start(*(signal(n, 13, "p") for n in range(1, 30)), signal(30, 36, "last"), message_size=1)
    master = Iec104Master().start()
    master.send(100, 0, "14")
    master.receive()
    redis.store("last", "2,2")
    assert [value for ioa, value in master.values(32) if ioa == 30][-1] == 2


def test_stations_keep_to_their_own_lists(redis, programs):
    programs.start(PROGRAM, config(station([POINT], "st1"), station([POINT], "st10", host="127.0.0.2")))
    redis("SET", "events/st1-note", "x")
    for value in (1, 1, 2):
        redis.publish("p", f"{value},1,cot=20")
    first = Iec104Master().start()
    assert first.values(2) == [(1001, 1), (1001, 2)]
    redis("LPUSH", "events/st1-more", "junk", "6,1,asdu=1,ioa=9", "7,1,asdu=1,cot=3,ioa=1001")
    assert first.values(1) == [(1001, 7)]
    assert Iec104Master(source="127.0.0.2").start().values(2) == [(1001, 1), (1001, 2)]


@pytest.mark.parametrize("switch", [1, True])
def test_tls_serves_only_verified_clients_and_others_cannot_cut_them_off(redis, programs, switch):
    ca = tls.Authority("ca")
    ca.issue("gateway")
    programs.start(PROGRAM, config(station([POINT]), tls=switch, **TLS_FILES))
    master = Iec104Master(tls.connect(2404, ca.issue("scada"), ca)).start()

    for connect in (lambda: tls.connect(2404, None, ca), lambda: TcpStream.connect(2404),
                    lambda: tls.connect(2404, tls.Authority("other").issue("intruder"), ca)):
        try:
            (stream := connect()).write(STARTDT)
        except OSError:
            continue
        assert STARTDT_CON not in stream.wait_closed()
    redis.publish("p", "4,1")
    assert master.values(1) == [(1001, 4)]

    Iec104Master(tls.connect(2404, ca.issue("again"), ca)).start()
    master.stream.wait_closed()


def test_an_unfinished_handshake_is_dropped_after_t1(redis, programs, board):
    own = tls.Identity("own", folder=Path("/tmp/keys"))
    own.certificate_file.write_bytes(own.chain + own.key_file.read_bytes())
    board.write("/etc/iec104-publisher.conf", "tls_path=/tmp/keys/\n")
    program = programs.start(PROGRAM, config(station([], t1=1), tls=1, local_cert_name="own.pem"), "-d", 6, "-r")
    assert TcpStream(socket.create_connection(("127.0.0.1", 2404))).wait_closed() == b""
    program.wait_output("HandleHandshake | Error: ")
    assert "CA certificate not found" in program.stdout and "Local Keyfile not found" in program.stdout
