import signal
import termios
import time

import pytest

from support import EXAMPLES, dnp3, tls, wait_for
from support.dnp3 import CLASSES_1230, PORT, Peer, master, point, serial_link, status_point, tcp_link
from support.wire import TcpListener

INTEGRITY = "01" + CLASSES_1230
DISABLE = "15 3C0206 3C0306 3C0406"
ANALOG = [point("a", "analog", 0), status_point("communication_status")]
TRACKER = "DNP3-collector-0-TCP"


@pytest.fixture
def listener():
    return TcpListener(PORT)


def start(programs, signals, *arguments, link=None, **keys):
    links = [{**tcp_link(), **(link or {}), "masters": [master(signals, **{"unsol_disable": 0, **keys})]}]
    return programs.start("dnp3-collector", {"links": links}, *arguments)


def untimed(subscription, count):
    return [subscription.next().untimed for _ in range(count)]


def test_the_example_starts_up_and_stores_values_and_events(redis, programs, listener):
    records = redis.subscribe("feeder/*")
    collector = programs.start("dnp3-collector", EXAMPLES / "dnp3-collector.json", "-d7", "-a", "-l", "-t")
    device = Peer(listener.accept(), False)
    # A fresh outstation: the start-up poll is the only integrity poll until the configured scan's hour is up.
    device.serve(INTEGRITY, "9000 010200 0001 81 81  1E0500 0000 03 0000C03F  6E0100 0000 41")
    device.serve("02 500100 0707 00", "1000")
    device.serve("18", "1000")
    write = device.receive()
    assert write[1:6].hex() == "0232030701" and abs(int.from_bytes(write[6:], "little") / 1000 - time.time()) < 60
    device.send(f"{write[0]:02x} 81 0000")
    device.serve("14 3C0206 3C0306 3C0406")
    device.send("F3 82 0000 020228 0100 0000 01 7B68E5CF8B01")
    assert device.expect("00") == 0xD3

    # The event is in Redis before it is confirmed.
    assert redis.newest("feeder/breaker").text == "0.000000,1700000000123"
    marked = ["nan,nt"] * 2
    assert untimed(records, 9) == [*marked, "0.000000,type=dp", "1.000000,type=dp", *marked,
                                   "1.000000,cot=20", "1.500000,cot=20,nt", "0.000000"]
    assert redis("EXISTS", "feeder/status") == 0
    device.assert_well_formed()
    for text in ("Version: dnp3-collector v2.3.5", "Channel state: OPEN", "LINK [RX]", "TRANSPORT [TX]", "FUNC: READ"):
        assert text in collector.stdout

    records.drain()
    assert dnp3.tracked_hosts(TRACKER) == {"127.0.0.1": "true"}
    assert collector.stop(signal.SIGINT) == 2 and not collector.ready_file.exists()
    assert dnp3.tracked_hosts(TRACKER) == {"127.0.0.1": "false"} and records.drain() == []


def test_commands_on_the_wire_and_their_answers(redis, programs, listener):
    binary, analog = "binary output command", "analogoutputcommand"
    pulse = {"pulse_on_time_ms": 300, "pulse_off_time_ms": 1}
    start(programs, [
        point("latch", binary, 1, **pulse), point("pulse", binary, 2, control_code="pulse", select_ms=0, **pulse),
        point("trip", binary, 300, control_code="TripClose", select_ms=-1), point("a", "analog", 1),
        *(point(f"v{number}", analog, number, command_variation=number, select_ms=0) for number in (1, 2, 3, 4))])
    device = Peer(listener.accept(), False)
    device.serve(INTEGRITY)
    answers = redis.subscribe("[lptv]*/out")

    latch = "0C0128 0100 0100 03 01 E8030000 E8030000"
    for topic, value, functions, objects in [
        ("latch", 5, ["03", "04"], latch),
        ("latch", 0, ["03", "04"], "0C0128 0100 0100 04 01 E8030000 E8030000"),
        ("pulse", 1, ["05"], "0C0128 0100 0200 01 01 2C010000 01000000"),
        ("pulse", 0, ["05"], "0C0128 0100 0200 02 01 2C010000 01000000"),
        ("trip", 1, ["06"], "0C0128 0100 2C01 41 01 E8030000 E8030000"),
        ("trip", 0, ["06"], "0C0128 0100 2C01 81 01 E8030000 E8030000"),
        ("v1", -3.7, ["05"], "290128 0100 0100 FDFFFFFF"),
        ("v2", 65535, ["05"], "290228 0100 0200 FFFF"),
        ("v3", 0.1, ["05"], "290328 0100 0300 CDCCCC3D"),
        ("v4", 0.1, ["05"], "290428 0100 0400 9A9999999999B93F"),
    ]:
        redis.publish(f"{topic}/in", f"{value},42,cot=6,qu=1")
        for function in functions:
            request = f"{function} {objects} 00"
            device.expect(request) if function == "06" else device.serve(request, f"0000 {objects} 00")
        assert [answers.next_message() for _ in range(2)] == [
            (f"{topic}/out", f"{value:f},42,cot={cot},qu=1") for cot in (7, 10)]
    device.assert_well_formed()

    # None of these reaches the wire: the next request there is the select below.
    for topic, text in [("a", "1,0"), ("latch", "1,0,cot=20"), ("latch", "junk"), ("latch", "0,0,cot=6,se"),
                        ("latch", "nan,0"), ("v4", "nan,0"), ("v2", "70000.9,0,cot=6"), ("latch", "1,0,cot=6")]:
        redis.publish(f"{topic}/in", text)
    device.serve(f"03 {latch} 00", f"0000 {latch} 07")
    redis.publish("v2/in", "1,0")
    device.serve("05 290228 0100 0200 0100 00", "0004 290228 0100 0200 0100 04")
    assert untimed(answers, 6) == ["0.000000,cot=7,se", "nan,cotn", "nan,cotn", "70000.900000,cot=6,cotn",
                                   "1.000000,cot=6,cotn", "1.000000,cotn"]


@pytest.mark.parametrize("sign_of_life", ["keep-alive", "event"])
def test_values_come_back_after_a_silence(redis, programs, listener, sign_of_life):
    status = redis.subscribe("communication_status")
    start(programs, [*ANALOG, point("c", "binaryoutputcommand", 0)], poll_timeout_ms=2000,
          keep_alive_timeout=1 if sign_of_life == "keep-alive" else 0)
    device = Peer(listener.accept(), False)

    def answer_until_the_value_is_stored():
        while device.stream.readable(0):
            control, request = device.read_frame()
            if control == 0x49:
                device.link_status()
            elif request[2] == 1:
                device.send(f"{request[1]:02x} 81 0000 1E0400 0000 0700")
        return redis.newest("a/out").value == 7

    wait_for(answer_until_the_value_is_stored)
    answers = redis.subscribe("c/out")
    for _ in range(3):
        redis.publish("c/in", "1,0")
    assert [status.next().value for _ in range(3)] == [0, 1, 2]
    redis.wait_record("a/out", lambda record: record.untimed == "nan,nt")

    if sign_of_life == "event":
        device.send("D0 82 0000 020117 01 09 81")
    wait_for(answer_until_the_value_is_stored)
    # Each command timed out unanswered: it ends as failed, though the outstation may have carried it out.
    assert status.next().value == 1 and answers.drain() == [("c/out", "1.000000,0,cot=10,cotn")] * 3


def test_a_new_connection_counts_its_own_failures(redis, programs, listener):
    status = redis.subscribe("communication_status")
    start(programs, [*ANALOG, point("c", "binaryoutputcommand", 0)], unsol_disable=1, poll_timeout_ms=300)
    device = Peer(listener.accept(), False)
    device.serve(DISABLE)
    device.serve(INTEGRITY)
    for _ in range(3):
        redis.publish("c/in", "1,0")
    assert [status.next().value for _ in range(3)] == [0, 1, 2]
    device.stream.close()

    # One refusal on the new connection must not report it lost, since the old one failed three times.
    device = Peer(listener.accept(), False)
    device.serve(DISABLE, "0001")
    device.serve(INTEGRITY, "0000 1E0400 0000 0700")
    redis.wait_record("a/out", lambda record: record.value == 7)
    assert [status.next().value for _ in range(2)] == [2, 1] and status.drain() == []


def test_an_integrity_poll_that_brings_the_values_back_is_not_repeated(redis, programs, listener):
    status = redis.subscribe("communication_status")
    start(programs, ANALOG, poll_timeout_ms=300)
    device = Peer(listener.accept(), False)
    for _ in range(3):
        device.expect(INTEGRITY)
    assert [status.next().value for _ in range(3)] == [0, 1, 2]
    device.serve(INTEGRITY, "0000 1E0400 0000 0700")
    assert status.next().value == 1
    assert not device.stream.readable(1), device.receive().hex(" ")


RESTART, NEED_TIME, CLASS_1, OVERFLOW = 0x8000, 0x1000, 0x0200, 0x0008


@pytest.mark.parametrize("indications", [RESTART, RESTART | CLASS_1, RESTART | NEED_TIME, RESTART | OVERFLOW],
                         ids=["restart", "events", "need-time", "overflow"])
def test_one_integrity_poll_when_the_line_opens(redis, programs, listener, indications):
    """An outstation that has just started announces it in an empty unsolicited response as the line opens."""
    start(programs, ANALOG)
    device = Peer(listener.accept(), False)
    device.send(f"F0 82 {indications:04X}")
    integrity_polls, requests = 0, []
    while device.stream.readable(2):
        request = device.receive()
        control, function, objects = request[0], request[1], request[2:].hex().upper()
        requests.append(request.hex(" "))
        if function == 0:
            continue
        answer, first = "", 0xC0
        if function == 1:
            integrity_polls += "3C0106" in objects
            if indications & CLASS_1 and "3C0206" in objects:
                # An event, to be confirmed.
                indications &= ~CLASS_1
                answer, first = "020117 01 00 81", 0xE0
            # The overflow is reported until the master has read what is left.
            shown, indications = indications, indications & ~OVERFLOW
        elif function == 2:
            indications &= ~(RESTART if objects.startswith("5001") else NEED_TIME if objects.startswith("32") else 0)
        elif function == 0x17:
            answer = "340207 01 0000"
        iin = shown if function == 1 else indications
        device.send(f"{first | control & 15:02X} 81 {iin:04X} {answer}")
    assert integrity_polls == 1, requests
    assert indications & (RESTART | NEED_TIME) == 0, requests
    device.assert_well_formed()


def test_a_retried_unsolicited_response_leaves_a_newer_value_standing(redis, programs, listener):
    start(programs, [point("b", "binary", 0)])
    device = Peer(listener.accept(), False)
    device.serve(INTEGRITY)
    # Our confirmation is lost. The outstation answers a read with a newer event, and then tries the old one again,
    # with its sequence number and content, as it must.
    on = "F1 82 0200 020117 01 00 81"
    device.send(on)
    assert device.expect("00") == 0xD1
    control = device.expect(INTEGRITY)
    device.send(f"{0xE0 | control & 15:02X} 81 0000 020117 01 00 01")
    assert device.expect("00") == 0xC0 | control & 15
    device.send(on)
    assert device.expect("00") == 0xD1
    # Events reach Redis before they are confirmed.
    assert redis.newest("b/out").untimed == "0.000000"
    device.assert_well_formed()


def test_an_outstation_that_lacks_the_time_is_not_reported_lost(redis, programs, listener):
    status = redis.subscribe("communication_status")
    collector = start(programs, ANALOG, "-d4", time_sync_interval_sec=1)
    device = Peer(listener.accept(), False)
    device.serve(INTEGRITY)
    device.serve("18", "0001")
    # Two more refusals would be on the wire by now, and the third would report the outstation lost.
    assert not device.stream.readable(2.5), device.receive().hex(" ")
    assert [status.next().value for _ in range(2)] == [0, 1] and status.drain() == []
    assert collector.stdout.count("does not take the time") == 1


def test_a_lost_connection_is_opened_again_and_starts_up_anew(redis, programs, listener, board):
    board.write("/tmp/protocol_connections/DNP3-collector-0-TCP/in-the-way", "")
    records = redis.subscribe("a/out", "communication_status")
    collector = start(programs, ANALOG, "-d3", unsol_disable=1, link={"host": "localhost", "bind": "127.0.0.2"})
    assert untimed(records, 2) == ["nan,nt", "0.000000,type=dp"]
    for value in (1, 2):
        device = Peer(listener.accept(), False)
        assert device.stream.socket.getpeername()[0] == "127.0.0.2"
        device.serve(DISABLE, "0001")
        device.serve(INTEGRITY, f"0000 1E0400 0000 0{value}00")
        assert untimed(records, 3) == ["1.000000,type=dp", "nan,nt", f"{value}.000000,cot=20"]
        device.stream.close()
        assert untimed(records, 2) == ["2.000000,type=dp", "nan,nt"]
    assert "Connection tracker file cannot be opened" in collector.stdout

    redis.stop()
    assert collector.wait_exit() == 2 and "Runtime error: " in collector.stdout and collector.ready_file.exists()


def test_two_outstations_share_a_serial_line_that_comes_and_goes(redis, programs, serial_port):
    port = serial_port()
    masters = [master([point(name, "counter", 0)], destination_address=address, alias=name, unsol_disable=0)
               for name, address in (("x", 10), ("twin", 10), ("y", 11))]
    link = serial_link(port, baudrate=19200, stopbits=2, devices=[{**masters[1], "enable": False}, *masters])
    collector = programs.start("dnp3-collector", {"transport_layers": [link]}, "-d3")
    devices = Peer(port, False)
    devices.serve(INTEGRITY, "0000 140500 0000 FFFFFFFF")
    devices.serve(INTEGRITY, "1000 140600 0000 0500")
    devices.serve("17", "1000 340207 01 0000")
    assert devices.receive()[1:6].hex() == "0232010701" and devices.address == 11
    assert (redis.newest("x/out").value, redis.newest("y/out").value, redis.newest("twin/out")) == (2**32 - 1, 5, None)
    assert collector.stdout.count("pair of link addresses is taken") == 1
    settings = termios.tcgetattr(port.terminal)
    assert settings[2] & termios.CSTOPB and settings[4] == termios.B19200

    port.unplug()
    redis.wait_record("y/out", lambda record: "nt" in record)
    Peer(serial_port(port.path), False).expect(INTEGRITY)


def test_tls_takes_only_an_outstation_of_our_ca(redis, programs, listener):
    ca = tls.Authority("ca")
    start(programs, ANALOG, link=dnp3.tls_keys(ca.issue("gateway"), ca))
    with pytest.raises(OSError):
        tls.accept(listener, tls.Authority("other").issue("foreign"), ca)
    device = Peer(tls.accept(listener, ca.issue("device"), ca), False)
    device.serve(INTEGRITY, "0000 1E0400 0000 0700")
    redis.wait_record("a/out", lambda record: record.value == 7)


def test_faulty_links_are_left_out_and_the_rest_runs(redis, programs, listener):
    faults = {
        "Failed to load transport layer: UDP is not supported": {"transport_type": "udp"},
        "Failed to load transport layer: transport_type definition error": {"transport_type": "x"},
        "Failed to load transport layer: No such node (parity)": {"transport_type": "serial"},
        "Failed to load transport layer: Unable to find tls certificates's name": {"transport_type": "tls"},
        "Unable to create tls client: No such file": {"transport_type": "tls", "tls_local_certificate": "none"},
        "Failed to load transport layer: Failed to load signal: ": {"masters": [master([point("b", "bit", 0)])]},
    }
    # An address that cannot be read costs its own station only.
    unreadable = [master([], master_name=f"bad{number}", alias=f"bad{number}", destination_address=20 + number)
                  for number in range(3)]
    unreadable[0]["source_address"] = "one"
    unreadable[1]["destination_address"] = 70000
    unreadable[2]["source_address"] = {}
    good = {"enable": True, "transport_type": "TCP", "bind": "0.0.0.0", "masters": [*unreadable, master(ANALOG)]}
    links = [{**good, **keys} for keys in faults.values()] + [{**good, "enable": False}, good]
    collector = programs.start("dnp3-collector", {"links": links, "transport_layers": [good]}, "-d3")
    Peer(listener.accept(), False).expect(DISABLE)
    assert [text for text in faults if text not in collector.stdout] == []
    for text in ("Station bad0: source_address is no link address: one; the station is left out",
                 "Station bad1: destination_address is no link address: 70000;",
                 "Station bad2: source_address is no link address: ;"):
        assert text in collector.stdout
    assert redis("PUBSUB", "NUMSUB", "a/in")[1] == 1

    assert programs.start("dnp3-collector", "{", ready=False).wait_exit() == 2
    result = programs.run("dnp3-collector")
    assert result.status == 1 and result.stdout.startswith(".json config file required")


def test_a_collector_left_without_a_station_ends(programs):
    # A link without "bind" is in the older form, where the local address is required as well.
    older = {"enable": True, "transport_type": "tcp", "host": "127.0.0.1", "port": PORT, "masters": [master(ANALOG)]}
    for links, why in [([older], "Failed to load transport layer: No such node (bind_address)"),
                       ([{**older, "bind_address": "0.0.0.0", "masters": [{**master(ANALOG), "enable": False}]}], "")]:
        collector = programs.start("dnp3-collector", {"links": links}, "-d3", ready=False)
        assert collector.wait_exit() == 2 and not collector.ready_file.exists()
        assert why in collector.stdout and "dnp3-collector: No station to run" in collector.stderr

    # With no link enabled, nothing has gone wrong.
    assert programs.start("dnp3-collector", {"links": [{**older, "enable": False}]}).stop() == 15
    assert programs.start("dnp3-collector", {}).stop() == 15


def test_commands_work_when_redis_came_up_after_the_start(redis, programs):
    redis.stop()
    start(programs, ANALOG, "-d3").wait_output("Cannot bind to Redis!")
    redis.start()
    Peer(TcpListener(PORT).accept(), False).expect(INTEGRITY)
    redis.wait_subscribed("a/in")


def test_it_reads_a_recorded_outstation(redis, programs, listener, reference_data):
    recorded = dnp3.captured(reference_data / "captures/dnp3.pcap")
    types = ["binary", "doublebitbinary", "counter", "frozencounter", "analog", "binaryoutputstatus", "analogoutputstatus"]
    start(programs, [point(name, name, 0) for name in types], unsol_disable=1)
    device = Peer(listener.accept(), False)
    device.expect(DISABLE)
    records = redis.subscribe("*/out")
    # Our start-up is the recorded master's up to the integrity poll; unsolicited responses need no request.
    answers = [data for from_master, data in recorded if not from_master]
    for data, requests in zip(answers, [["00"], ["02 500100 0707 00"], [INTEGRITY], [], []]):
        device.stream.write(data)
        for request in requests:
            device.expect(request)
    device.stream.write(next(data for data in answers[5:] if data[10] & 0x40 and data[12] == 130))
    device.expect("00")
    got = records.drain()
    assert [topic for topic, text in got if "cot=20" in text] == [f"{name}/out" for name in types]
    events = {topic: float(text.split(",")[0]) for topic, text in got if "cot" not in text}
    assert events == {"counter/out": 0, "analog/out": 0, "binary/out": 0, "doublebitbinary/out": 1}
