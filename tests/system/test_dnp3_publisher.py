import contextlib
import random
import threading

from support import EXAMPLES, dnp3, tls, wait_for
from support.clockmux import Clockmux
from support.dnp3 import CLASSES_1230, PORT, Peer, master, outstation, point, serial_link, status_point, tcp_link
from support.wire import TcpListener, TcpStream

CLEAR_RESTART = "02 500100 0707 00"
TIME = "7B68E5CF8B01"  # 1700000000123


def start(programs, signals, *arguments, link=None, **keys):
    links = [{**(link or tcp_link()), "slaves": [outstation(signals, **keys)]}]
    return programs.start("dnp3-publisher", {"transport_layers": links}, *arguments)


def connect(source="127.0.0.1"):
    return Peer(TcpStream.connect(PORT, source), True)


def feed(redis, publisher, *messages):
    """Publishes, and waits until the publisher, at debug level 7, has taken the records."""
    before = publisher.stdout.count("Event: ")
    redis.pipeline([("PUBLISH", f"{name}/in", text) for name, text in messages])
    publisher.wait_output("Event: ", before + len(messages))


def test_the_example_reports_records_as_events(redis, programs):
    running = redis.subscribe("scada/running")
    publisher = programs.start("dnp3-publisher", EXAMPLES / "dnp3-publisher.json")
    assert running.next().untimed == "1.000000,type=dp"
    scada = connect()
    scada.confirm(scada.expect("82 9000"))
    scada.ask(CLEAR_RESTART, "1000")
    scada.ask("01" + CLASSES_1230, "1000 010200 0000 02  1E0500 0000 02 00000000")
    redis.publish("feeder/breaker", "no record")
    redis.publish("feeder/breaker", "1,1700000000123")
    scada.expect(f"82 1000 020228 0100 0000 81 {TIME}")
    scada.assert_well_formed()

    # It was not confirmed, so the next connection gets it again.
    scada = connect()
    scada.confirm(scada.expect("82 1200"))
    scada.expect(f"82 1000 020228 0100 0000 81 {TIME}")
    assert publisher.stop() == 15 and not publisher.ready_file.exists()
    assert running.next().untimed == "2.000000,type=dp"


def test_records_become_values_and_flags(redis, programs):
    cases = [
        ("binary", "01", [("5,0,ov,iv", "81"), ("0,0,sb", "09"), ("nan,0", "04"), ("1,0,nt,sb", "8C"), ("nan,0,nt", "84")]),
        ("doublebitbinary", "03", [("2,0", "81"), ("257,0", "41"), ("nan,0", "44"), ("4,0", "C1"), ("-1e300,0", "01")]),
        ("binaryoutputstatus", "0A", [("-1,0", "81")]),
        ("counter", "14", [("4294967298.9,0,ov", "21 02000000"), ("-1,0", "01 FFFFFFFF"), ("inf,0", "04 FFFFFFFF")]),
        ("analog", "1E", [("-7.9,0,er", "01 F9FFFFFF"), ("nan,0,ov", "24 F9FFFFFF"), ("1e20,0", "21 FFFFFF7F")]),
        ("octetstring", "6E", [("65,0", "00")]),
    ]
    publisher = start(programs, [point(name, name, 4) for name, _, _ in cases], "-d7")
    scada = connect()
    for name, group, steps in cases:
        variation = "02" if "binary" in name else "01"
        for text, served in steps:
            feed(redis, publisher, (name, text))
            scada.ask(f"01 {group}0006", f"8000 {group}{variation}00 0404 {served}")


def test_tshark_reads_every_variation(redis, programs):
    families = [  # type, groups, variations, the timed ones among the events, value
        ("binary", 1, 2, [1, 2], [1, 2, 3], [2, 3], 1),
        ("doublebitbinary", 3, 4, [2], [1, 2], [2], 2),  # tshark shows no value for g4v3
        ("counter", 20, 22, [1, 2, 5, 6], [1, 2, 5, 6], [5, 6], 1234),
        ("frozencounter", 21, 23, [1, 2, 5, 6, 9, 10], [1, 2, 5, 6], [5, 6], 1234),
        ("analog", 30, 32, range(1, 7), range(1, 9), [3, 4, 7, 8], -1234),
        ("binaryoutputstatus", 10, 11, [2], [1, 2], [2], 1),
        ("analogoutputstatus", 40, 42, range(1, 5), range(1, 9), [3, 4, 7, 8], -1234),
    ]
    signals, requests, expected = [], [], []
    for name, static_group, event_group, statics, events, timed, value in families:
        for index, variation in enumerate(statics):
            signals.append(point(name, name, index, static_variation=variation))
            requests.append(f"{static_group:02x}0000 {index:02x}{index:02x}")
            expected.append((static_group, variation, value, (static_group, variation) in [(21, 5), (21, 6)]))
        for index, variation in enumerate(events):
            signals.append(point(name, name, 100 + index, event_variation=variation, **{"class": 2}))
            requests.append(f"{event_group:02x}0007 01")
            expected.append((event_group, variation, value, variation in timed))
    publisher = start(programs, signals, "-d7")
    scada = connect()
    redis.pipeline([("PUBLISH", f"{family[0]}/in", f"{family[-1]},1700000000123") for family in families])
    publisher.wait_output("Event: ", len(signals))
    for request in requests:
        scada.request("01" + request)
        scada.confirm(scada.receive()[0])
    scada.assert_well_formed()

    values = ["bit", "biq.b7", "boq.b7", "cnt", "ana.int", "ana.float", "ana.double", "anaout.int",
              "anaout.float", "anaout.double"]
    rows = scada.decoded("al.obj", "al.timestamp", *(f"al.{name}" for name in values), where="dnp3.al.func == 129")
    assert [(*divmod(int(row[0].split(",")[-1], 16), 256), float(next(filter(None, row[2:]))), ":20.123" in row[1])
            for row in rows] == [(group, variation, value // 2 if group in (3, 4) else value, timed)  # only the upper bit
                                 for group, variation, value, timed in expected]


def test_controls_become_records(redis, programs):
    publisher = start(programs, [point("sbo", "binaryoutputcommand", 1), point("direct", "binaryoutputcommand", 2, select_ms=0),
                                 point("set", "analogoutputcommand", 1, select_ms=-1)])
    scada, records = connect(), redis.subscribe("*/out")

    def control(function, objects, status=0):
        scada.ask(f"{function} {objects} 00", f"80{4 * (status == 4):02x} {objects} {status:02x}")
        return [(topic, text.split(",")[0], text.split(",", 2)[2]) for topic, text in records.drain()]

    def relay(index, code):
        return f"0C0117 01 {index:02x} {code} 01 64000000 64000000"

    assert control("05", relay(1, "03"), status=2) == []
    assert control("03", relay(1, "03")) == []
    assert control("04", relay(1, "03")) == [("sbo/out", "1.000000", "type=sp")]
    scada.sequence -= 1
    assert control("04", relay(1, "03")) == []
    for function, objects in [("03", relay(7, "03")), ("05", relay(7, "03")), ("03", relay(1, "00")), ("05", relay(2, "23"))]:
        assert control(function, objects, status=4) == []
    for code, value in [("01", 1), ("02", 0), ("04", 0), ("41", 1), ("81", 0)]:
        assert control("05", relay(2, code)) == [("direct/out", f"{value:f}", "type=sp")]
    for variation, data, value, kind in [(1, "FEFFFFFF", -2, "int"), (2, "FDFF", -3, "int"), (3, "00004841", 12.5, "float"),
                                         (4, "0000000000002940", 12.5, "na")]:
        assert control("05", f"290{variation}28 0100 0100 {data}") == [("set/out", f"{value:f}", f"type={kind}")]
    scada.assert_well_formed()
    assert redis("KEYS", "*") == []

    redis.stop()
    assert publisher.wait_exit() == 2


def test_only_a_listed_and_certified_master_takes_over(redis, programs):
    ca, tracker = tls.Authority("ca"), "DNP3-publisher-0-TCP"
    good = ca.issue("scada")
    publisher = start(programs, [], link=tcp_link(host=["127.0.0.1", "127.0.0.3"], **dnp3.tls_keys(ca.issue("gateway"), ca)))
    assert dnp3.tracked_hosts(tracker) == {"127.0.0.1": "false", "127.0.0.3": "false"}
    first = Peer(tls.connect(PORT, good, ca), True)
    first.ask(CLEAR_RESTART, "0000")

    silent = TcpStream.connect(PORT)
    assert TcpStream.connect(PORT, "127.0.0.2").wait_closed() == b""
    assert tls.connect(PORT, tls.Authority("other").issue("foreign"), ca).wait_closed() == b""
    first.ask("01", "0000")
    assert dnp3.tracked_hosts(tracker) == {"127.0.0.1": "true", "127.0.0.3": "false"}

    Peer(second := tls.connect(PORT, good, ca, "127.0.0.3"), True).ask("01", "0000")
    assert first.stream.wait_closed() == b""
    assert dnp3.tracked_hosts(tracker) == {"127.0.0.1": "false", "127.0.0.3": "true"}
    publisher.stop()
    assert second.wait_closed() == silent.wait_closed() == b""
    assert dnp3.tracked_hosts(tracker) == {"127.0.0.1": "false", "127.0.0.3": "false"}


def test_one_self_signed_file_serves_as_certificate_key_and_ca(redis, programs, board):
    own = tls.Identity("own")
    board.write("/etc/keys/all.pem", own.certificate_file.read_bytes() + own.key_file.read_bytes())
    board.write("/etc/dnp3-publisher.conf", "tls_path=/etc/keys/\n")
    start(programs, [], link=tcp_link(transport_type="tls", tls_local_certificate="all.pem"))
    Peer(tls.connect(PORT, own, own), True).ask("01", "8000")


def test_the_masters_time_goes_to_clockmuxd(redis, programs, board, serial_port):
    clock, port = Clockmux(programs, board).start(dnp3=1), serial_port()
    stations = [outstation([], source_address=10 + number, alias=str(number), time_sync_interval_sec=interval)
                for number, interval in enumerate([600, -1, 1])]
    publisher = programs.start("dnp3-publisher", {"links": [serial_link(port, slaves=stations)]}, "-d7", "-t")
    publisher.wait_output("Channel state: OPEN\n")
    scada, tracker = Peer(port, True), "DNP3-publisher-0-SERIAL"
    assert dnp3.tracked_hosts(tracker) == {port.path: "false"}
    scada.ask("17", "9000 340207 01 0000")
    assert dnp3.tracked_hosts(tracker) == {port.path: "true"}
    scada.ask(f"02 320107 01 {TIME}", "8000")
    scada.ask(f"02 320107 01 {(2**31 * 1000).to_bytes(6, 'little').hex()}", "8004")
    Peer(port, True, 11).ask(f"02 320107 01 {TIME}", "8001")
    assert clock.times == [(1700000000, 123000)]

    clock.daemon.stop()
    scada.ask(f"02 320107 01 {TIME}", "8004")
    scada.address = 12

    def indications(request):
        scada.request(request)
        return scada.receive()[2]

    assert indications("01") == 0x90
    indications(f"02 320107 01 {TIME}")
    wait_for(lambda: indications("01") == 0x90, "the next request for the time")
    publisher.stop()
    assert dnp3.tracked_hosts(tracker) == {port.path: "false"}


def test_it_waits_for_its_port_and_serves_without_redis(programs):
    occupant = TcpListener(PORT)
    links = [{"enable": True, "mode": "tcp", "bind": "127.0.0.1"}, tcp_link(slaves=[outstation([point("b", "binary", 0)])])]
    publisher = programs.start("dnp3-publisher", {"links": links}, "-d3").wait_output("Cannot listen on 127.0.0.1:20000")
    occupant.close()
    connect().ask("01 3C0106", "8000 010200 0000 02")
    for text in ("Host ip address must be set", "Could not init command handler", "Could not init data handler"):
        assert text in publisher.stdout
    assert start(programs, [status_point("device_running")]).wait_exit() == 2


def test_an_unconfirmed_unsolicited_response_is_repeated_as_it_was(redis, programs):
    publisher = start(programs, [point("b", "binary", 0, **{"class": 1})], "-d7", unsol_classes="1", timeout_ms=300)
    scada = connect()
    announced = scada.receive()
    assert announced[1:].hex() == "828000" and scada.receive() == announced
    scada.confirm(announced[0])
    scada.ask(CLEAR_RESTART, "0000")

    feed(redis, publisher, ("b", "1,1700000000123"))
    event = scada.receive()
    assert event[1:].hex(" ") == "82 00 00 02 01 28 01 00 00 00 81" and event[0] & 0x0F != announced[0] & 0x0F
    feed(redis, publisher, ("b", "0,1700000000124"))
    # The same sequence number and the same content: the event that came meanwhile waits.
    assert scada.receive() == event
    scada.confirm(event[0])
    later = scada.receive()
    assert later[1:].hex(" ") == "82 00 00 02 01 28 01 00 00 00 01" and later[0] & 0x0F == (event[0] + 1) & 0x0F
    scada.confirm(later[0])
    assert not scada.stream.readable(1)
    scada.assert_well_formed()


def test_a_publisher_whose_links_are_all_left_out_ends(programs):
    link = tcp_link(slaves=[outstation([])])
    del link["host"]
    publisher = programs.start("dnp3-publisher", {"links": [link]}, "-d3", ready=False)
    assert publisher.wait_exit() == 2 and "Host ip address must be set" in publisher.stdout
    assert "No station to run" in publisher.stderr


def test_it_answers_a_recorded_master(redis, programs, reference_data):
    start(programs, [point("c", "binaryoutputcommand", 0)])
    scada, records = connect(), redis.subscribe("c/out")
    refusals = {}
    for from_master, data in dnp3.captured(reference_data / "captures/dnp3.pcap"):
        if from_master:
            scada.stream.write(data)
            if (function := data[12]) != 0:
                refusals[function] = scada.receive()[3]
    assert refusals == {1: 0, 2: 0, 3: 0, 4: 0, 13: 1, 20: 1, 21: 1}
    assert [text.split(",")[0] for _, text in records.drain()] == ["1.000000"]


def carry(source, sink, spoil):
    """Passes bytes on in odd pieces, and spoils those at the given offsets."""
    chance, offset = random.Random(1), 0
    with contextlib.suppress(EOFError, OSError):
        while True:
            data = bytearray(source.read_some(chance.randint(1, 200), timeout=None))
            for place in spoil:
                if 0 <= place - offset < len(data):
                    data[place - offset] ^= 0x10
            offset += len(data)
            sink.write(data)


def test_many_points_reach_the_collector_over_a_noisy_line(redis, programs):
    types = ["binary", "doublebitbinary", "counter", "frozencounter", "analog", "binaryoutputstatus", "analogoutputstatus"]
    points = [(f"p{n}", types[n % 7], n // 7 * 3 // 2) for n in range(1400)]
    start(programs, [point(*one, **{"class": 1 + one[2] % 3}) for one in points], unsol_classes="123", timeout_ms=1000,
          max_tx_frag_size=1000)
    listener, upstream = TcpListener(PORT + 1), TcpStream.connect(PORT)
    signals = [point(*one, input_topic="none") for one in points]
    programs.start("dnp3-collector", {"links": [tcp_link(port=PORT + 1, masters=[
        master(signals, unsol_classes="123", poll_timeout_ms=1500)])]})
    downstream = listener.accept()
    for ends in ((upstream, downstream, [3000, 21000]), (downstream, upstream, [200])):
        threading.Thread(target=carry, args=ends, daemon=True).start()

    for step in (1, 2):
        values = [(n + step) % 2 if "binary" in kind else 1000 * step + n for n, (_, kind, _) in enumerate(points)]
        redis.pipeline([("PUBLISH", f"{name}/in", f"{value},0") for (name, _, _), value in zip(points, values)])

        def arrived():
            texts = redis.pipeline([("LINDEX", f"{name}/out", 0) for name, _, _ in points])
            return all("nt" not in text and float(text.split(",")[0]) == value for text, value in zip(texts, values))
        wait_for(arrived, "all values", timeout=70)
