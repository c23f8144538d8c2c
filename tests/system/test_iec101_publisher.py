import time

import pytest

from support import EXAMPLES, tracker, tshark, wait_for
from support.clockmux import STATUS, Clockmux
from support.iec101_master import ACK, Iec101Master, config
from support.iec_master_asdu import CENTURY_EDGES, CP56_FIELDS, Sizes, cp56, signal

PROGRAM = "iec101-publisher"
POINT, SWITCH = signal(1001, 13, "p"), signal(2001, 45, "sw/rin", class_num=1)
LINK_STATUS = bytes.fromhex("10 0B 01 0C 16")
T0 = 1700000000000


@pytest.fixture
def line(serial_port):
    return serial_port()


@pytest.fixture
def start(redis, programs, line):
    """Starts the program and returns a master that has reset the link."""
    def run(*signals, **keys):
        programs.start(PROGRAM, config(line.path, signals, **keys))
        return Iec101Master(line).reset()
    return run


def publish(redis, *messages):
    """Returns when the (topic, text) pairs are in the event list."""
    stored = redis.subscribe("events/s1")
    redis.pipeline([("PUBLISH", *message) for message in messages])
    for _ in messages:
        stored.next()


def test_the_example_answers_an_interrogation(redis, programs, line):
    redis("LPUSH", "dev/p/value", "12.500000,1700000000000")
    program = programs.start(PROGRAM, EXAMPLES / "iec101-publisher.json", "-d", 7, "-r", "-f")
    assert redis.newest("cc1/running").value == 1
    conversation = []
    for request, answer in [
        ("10 49 01 4A 16", "10 0B 01 0C 16"),
        ("10 40 01 41 16", "E5"),
        ("68 09 09 68 73 01 64 01 06 01 00 00 14 F4 16", "E5"),
        ("10 5B 01 5C 16", "68 09 09 68 08 01 64 01 07 01 00 00 14 8A 16"),
        ("10 7B 01 7C 16", "68 0D 0D 68 08 01 0D 01 14 01 E9 03 00 00 48 41 00 A1 16"),
        ("10 49 01 4A 16", "10 0B 01 0C 16"),
        ("10 7B 01 7C 16", "68 0D 0D 68 08 01 0D 01 14 01 E9 03 00 00 48 41 00 A1 16"),  # the same FCB
        ("10 5B 01 5C 16", "68 09 09 68 08 01 64 01 0A 01 00 00 14 8D 16"),
        ("10 7B 01 7C 16", "E5"),
    ]:
        line.write(request)
        line.expect(answer)
        conversation += [(True, bytes.fromhex(request)), (False, bytes.fromhex(answer))]

    tshark.assert_well_formed(conversation, 5000, "iec60870_asdu", decode_as="iec60870_101")
    assert program.stop() == 0 and not program.ready_file.exists()
    assert redis.newest("cc1/running").value == 2
    assert "Terminating..." in program.stdout and "Exiting with code 0" in program.stdout


@pytest.mark.parametrize("keys, status, message", [
    ({"enable": False}, 0, "Device is disabled, stopping"),
    ({"device": "/dev/absent"}, 3, "Failed to open port /dev/absent"),
    ({"link_address": 256}, 2, "link_address must be from 0 to 255"),
    ({"respond_delay": "soon"}, 2, "conversion of data"),
])
def test_starts_that_end_at_once(redis, programs, line, keys, status, message):
    program = programs.start(PROGRAM, config(line.path, []) | keys, "-d", 6, ready=False)
    assert program.wait_exit() == status
    assert message in program.stdout and not program.ready_file.exists()


@pytest.mark.parametrize("lost", ["redis", "line"])
def test_losing_redis_or_the_line_ends_the_program(redis, programs, line, start, lost):
    start(POINT)
    redis.stop() if lost == "redis" else line.unplug()
    assert programs.started[0].wait_exit() == 2


def test_frames_that_get_no_answer(redis, programs, line):
    program = programs.start(PROGRAM, config(line.path, [POINT], time_sync=False), "-d", 4)
    master = Iec101Master(line).reset()
    line.write("10 49 01 4B 16" "10 49 02 4B 16" "E5" "00")  # bad sum, another station, an acknowledgement, noise
    line.write("68 05 05 68 73 01 65 01 06 E1 16")  # user data with a bad sum
    master.write(4, master.sizes.build(100, [(0, "14")]))
    for count, cut_short in enumerate(("10", "10 49"), 1):
        line.write(cut_short)
        program.wait_output("Incomplete data", count)
    assert master.exchange(9) == LINK_STATUS
    assert master.poll().head == (100, 7, False)


def mirrored(asdu, cause):
    return asdu[:2] + bytes([asdu[2] & 0x80 | 0x40 | cause]) + asdu[3:]


def test_user_data_that_is_not_taken_is_acknowledged_then_refused(redis, programs, line):
    # Shown in full, the refusal of a type that the codec does not know must still go out.
    programs.start(PROGRAM, config(line.path, [POINT], time_sync=False, single_byte_ack=True), "-d7", "-f")
    master = Iec101Master(line).reset()
    build = master.sizes.build
    for asdu, cause in [(build(101, [(0, "05")]), 6),  # counter interrogation
                        (build(102, [(1001, "")]), 6),  # read command, a type that the codec does not know
                        (build(104, [(0, "AA55")], cause=0x86), 6),  # test command, in test mode
                        (build(120, [(0, "05")]), 6),
                        (build(100, [(0, "14")], ca=2), 7),  # interrogation of a common address without signals
                        (build(100, [(0, "15")]), 7),  # interrogation of group 1
                        (build(100, [(0, "14")], cause=8), 7),  # deactivation of an interrogation
                        (build(100, [(0, "14")], cause=0x86), 7)]:  # interrogation in test mode
        assert master.send_asdu(asdu) == bytes.fromhex("10 20 01 21 16")
        answer = master.exchange(10, counted=True)
        assert answer[6:-2] == mirrored(asdu, cause) and answer[4] == 0x08
    # Not ours to take, and so answered no further, as it is over IEC 104.
    assert master.send(103, 0, cp56(T0)) == ACK
    assert master.poll(1) is None

    # A frame that is sound but whose objects are not gets its link answer only.
    assert master.send_asdu(build(100, [(0, "14"), (0, "")])) == ACK
    assert master.exchange(9) == LINK_STATUS
    assert master.poll() is None
    tshark.assert_well_formed(master.conversation[:-6], 5000, "iec60870_asdu", decode_as="iec60870_101")


def test_a_reset_in_mid_backlog_loses_no_event_but_forgets_answers(redis, start):
    master = start(POINT, SWITCH, message_size=1)
    redis.publish("p", "junk")
    publish(redis, *(("p", f"{n},1") for n in range(5)), ("sw/rin", "1,1,cot=7"))
    master.send(100, 0, "14")
    master.send(45, 9, "01")
    assert master.poll().head == (45, 7, True)
    assert [master.poll().values for _ in range(2)] == [[(1001, 0)], [(1001, 1)]] and master.acd

    master.reset()
    assert not master.acd
    assert master.values(4) == [(1001, n) for n in range(1, 5)]
    assert master.poll() is None


def test_events_that_nobody_polls_are_bounded(redis, start):
    master = start(POINT, cache_size=10)
    for first in (0, 8, 16):
        publish(redis, *(("p", f"{n},1") for n in range(first, first + 8)))
        assert master.poll(1) is None
    assert master.values(10) == [(1001, n) for n in range(14, 24)]


def test_commands(redis, start):
    commands = redis.subscribe("*/rout")
    master = start(SWITCH, signal(2002, 46, "dc/rin"))
    for kind, objects, cause in [(45, [(2001, "01")], 8), (45, [(2001, "01")], 0x86), (46, [(2001, "01")], 6),
                                 (45, [(9, "01")], 6), (45, [], 6), (106, [], 6)]:
        master.send_asdu(master.sizes.build(kind, objects, cause))
        assert master.acd == ([ioa for ioa, _ in objects] == [2001])
        assert master.receive().head == (kind, 7, True)
    assert commands.drain() == []

    assert master.send(45, 2001, "05") == ACK
    channel, text = commands.next_message()
    assert channel == "sw/rout" and text.endswith(",asdu=1,cmd,cot=6,ioa=2001,org=0,qu=1,type=sp")
    publish(redis, *(("sw/rin", text.replace("cot=6", f"cot={cause}")) for cause in (3, 7, 10)))
    assert master.poll(2) is None and master.acd
    assert [master.poll(1).head for _ in range(2)] == [(45, 7, False), (45, 10, False)] and not master.acd

    master.send(46, 2002, "02")
    late = master.receive()
    assert (late.head, late.values) == ((46, 7, True), [(2002, 2)])


def test_clock_synchronisation_delay_and_time_quality(redis, programs, board, start):
    master = start(signal(1, 36, "p"))
    assert master.send(103, 0, cp56(T0)) == ACK
    assert master.poll().head == (103, 7, True)
    redis.publish("p", f"1,{T0}")
    assert master.receive().objects[0][1][7] & 0x80

    clock = Clockmux(programs, board).start(iec101=1)
    # Another station's clock synchronisation is refused as over IEC 104, and sets no clock.
    foreign = master.sizes.build(103, [(0, cp56(T0 + 9))], ca=2)
    assert master.send_asdu(foreign) == bytes.fromhex("10 20 01 21 16")
    assert master.exchange(10, counted=True)[6:-2] == mirrored(foreign, 7) and master.poll() is None
    master.send(103, 0, cp56(T0 + 5))
    assert master.poll().head == (103, 7, False)
    assert clock.wait_times() == [(T0 // 1000, 5000)]
    wait_for(lambda: redis.publish("p", f"1,{T0}") and master.receive().objects[0][1][5:] == cp56(T0), "a valid tag")

    began = time.monotonic()
    master.send(106, 0, (1000).to_bytes(2, "little"))
    time.sleep(0.05)
    reply = master.poll()
    assert reply.head == (106, 7, False)
    assert 1050 <= int.from_bytes(reply.objects[0][1], "little") <= 1001 + (time.monotonic() - began) * 1000


def test_a_clock_synchronisation_that_is_no_activation_is_refused(redis, programs, board, start):
    master = start(signal(1, 36, "p"))
    clock = Clockmux(programs, board).start(iec101=1)
    for cause in (8, 3, 0x86):  # deactivation, spontaneous, a test
        request = master.sizes.build(103, [(0, cp56(T0 + cause))], cause=cause)
        assert master.send_asdu(request) == bytes.fromhex("10 20 01 21 16")  # with the access demand
        assert master.exchange(10, counted=True)[6:-2] == mirrored(request, 7)
        assert master.poll() is None
    master.send(103, 0, cp56(T0 + 5))
    assert master.poll().head == (103, 7, False)
    assert clock.wait_times() == [(T0 // 1000, 5000)]


def test_interrogations_that_nobody_polls_are_bounded(redis, programs, line):
    redis.store("p", f"1,{T0}")
    program = programs.start(PROGRAM, config(line.path, [POINT]), "-d", 4)
    master = Iec101Master(line).reset()
    for _ in range(150):  # each answer is three ASDUs
        assert master.send(100, 0, "14") == ACK
    answers = []
    while (asdu := master.poll()) is not None:
        answers.append((asdu.type, asdu.cause))
    assert 3 <= len(answers) <= 100
    assert answers == [(100, 7), (13, 20), (100, 10)] * (len(answers) // 3)
    assert "Interrogations are not polled for" in program.stdout


def test_a_clock_status_announced_while_the_publisher_starts_is_kept(redis, programs, line):
    with redis.hold_subscribe(STATUS) as gate:
        program = programs.start(PROGRAM, config(line.path, [signal(1, 36, "p")]), ready=False)
        gate.wait_held()
        redis.pipeline([("SET", STATUS, "1"), ("PUBLISH", STATUS, "1")])  # as clockmuxd announces it
    program.wait_ready()
    master = Iec101Master(line).reset()
    redis.publish("p", f"1,{T0}")
    assert master.receive().objects[0][1][5:] == cp56(T0)  # valid


def test_times_go_out_as_they_are_or_marked_invalid(redis, programs, line):
    redis("SET", STATUS, "1")
    programs.start(PROGRAM, config(line.path, [signal(1, 36, "p")]))
    master = Iec101Master(line).reset()
    for ms, _ in CENTURY_EDGES:
        redis.publish("p", f"1,{ms}")
        master.receive()
    assert tshark.fields(master.conversation, 5000, CP56_FIELDS, "iec60870_asdu.typeid == 36",
                         decode_as="iec60870_101") == [fields for _, fields in CENTURY_EDGES]


def test_a_broadcast_interrogation_with_wide_fields(redis, programs, line):
    kinds = {2: 1, 31: 3, 6: 5, 7: 7, 34: 9, 12: 11, 36: 13, 37: 15, 21: 21, 45: None}
    redis.store("v", f"1,{T0}")
    redis.store("bad", "junk")
    signals = [signal(kind, kind, "v", ca=300) for kind in kinds] + [signal(n, 1, "v", ca=400) for n in range(70)]
    station = config(line.path, [*signals, signal(1, 1, "bad")], link_address=513, link_size=2, asdu_size=2, cot_size=2,
                     ioa_size=3, message_size=1000, single_byte_ack=False, respond_delay=100)
    programs.start(PROGRAM, {"devices": [{}, station]})
    master = Iec101Master(line, 513, 2, Sizes(2, 2, 3))
    assert master.exchange(0) == bytes.fromhex("10 00 01 02 03 16")

    *data, first, second = master.interrogate(0xFFFF)
    assert {ioa: (asdu.type, asdu.ca, value) for asdu in data for ioa, value in asdu.values} == {
        ioa: (kind, 300, 1) for ioa, kind in kinds.items() if kind}
    assert (first.ca, len(first.objects), len(second.objects)) == (400, 61, 9)


def test_the_master_ends_on_the_newest_value(redis, start):
    redis.store("p", "1,1")
    master = start(POINT)
    master.send(100, 0, "14")
    redis.publish("p", "1,2,cot=20")  # a repeat of what Redis held at the start
    publish(redis, ("p", "2,3,cot=20"))
    assert [(asdu.cause, asdu.values) for asdu in (master.poll() for _ in range(4))] == [
        (3, [(1001, 2)]), (7, [(0, 20)]), (20, [(1001, 2)]), (10, [(0, 20)])]


def test_the_tracker_follows_the_keep_alive(start, line):
    def state():
        return tracker.hosts("IEC101-publisher-0-SERIAL")[line.path]

    master = start(keep_alive_timeout=1)
    wait_for(lambda: master.exchange(9) and state() == "true", "the line to count as connected")
    wait_for(lambda: state() == "false", "the line to count as disconnected")
