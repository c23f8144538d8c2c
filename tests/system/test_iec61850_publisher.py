import os
import signal as signals
import subprocess
import time
from pathlib import Path

import pytest

from support import tls, tracker, tshark, wait_for
from support.iec61850 import (CONTROL_MODELS, MODELS, NODE, PORT, TLS_FILES, control, install_model, measurement, server,
                              signal, status)
from support.mms import (GOOD, INVALID, QUESTIONABLE, Bits, Client, Error, ServiceError, Time, Unsigned, decode, dig, h,
                         name, structure_type, tlv)
from support.redis import Redis
from support.wire import TcpStream

NAME = "iec61850-publisher"
BUFFERED, UNBUFFERED = "IED1LD0/LLN0$BR$brcb01", "IED1LD0/LLN0$RP$urcb01"
ANALOGUE = signal("AnIn1", "MV", "MX", "mag.f", "FLOAT32")


def start(programs, signal_list=(ANALOGUE,), *arguments, **keys):
    if not MODELS.exists():
        install_model([measurement("AnIn1"), status("Ind1", 0)], ["MX$AnIn1", "ST$Ind1"])
    return programs.start(NAME, {"devices": [server(list(signal_list), **keys)]}, *arguments)


def assert_well_formed(client):
    tshark.assert_well_formed(client.conversation, 102, "mms")


def tracked_hosts():
    return tracker.hosts(tracker.find("IEC61850-Publisher-*-TCP"))


def test_the_model_can_be_browsed(redis, programs):
    objects = [f"AnIn{number}" for number in range(1, 41)]
    array = "DO(Har 0){\nDA(har 3 27 1 1 0){\nDA(f 0 10 1 1 0)=1.5;\n}\n}\n"
    install_model([*map(measurement, objects), array], ["MX$AnIn2", "MX$Har$har 1 f"])
    start(programs)
    client = Client(PORT, pdu_size=1000, unit_exponent=8)

    assert client.request(h("8200")) == tlv(0x80, "Quorin") + tlv(0x81, "qim-quorin-iec61850-publisher") + tlv(0x82, "1.0.7")
    assert client.request(h("800100")) == h("800100 810100")
    assert client.names(9) == [["IED1LD0"]]
    assert client.names(2, "IED1LD0") == [["LLN0$Data"]]
    assert client.names(8, "IED1LD0") == [[]]
    pages = client.names(0, "IED1LD0")
    names = sum(pages, [])
    assert len(pages) > 3 and names == sorted(set(names))
    levels = [f"GGIO1$MX${item}{part}" for item in objects for part in ("", "$mag", "$mag$f", "$q", "$t")]
    assert {item for item in names if item[0] == "G"} == {"GGIO1", "GGIO1$MX", "GGIO1$MX$Har", "GGIO1$MX$Har$har", *levels}

    assert client.type_of(f"{NODE}$MX$AnIn7") == structure_type(
        mag=structure_type(f=h("A706 020120 020108")), q=h("8401F3"), t=h("9100"))
    assert client.members("IED1LD0/LLN0$Data") == [f"{NODE}$MX$AnIn2", f"{NODE}$MX$Har$har"]
    access = tlv(0xA1, name("IED1LD0/LLN0$Data"))
    response = client.request(tlv(0xA4, h("800101"), tlv(0xA1, access)))
    assert (dig(response, 0xA0), decode(dig(response, 0xA1))) == (access, [[[0.0], GOOD, Time(0)], 1.5])
    for selection, expected in [("", [[1.5]] * 3), ("820102", [1.5]), ("A008 810101 3003 810166", 1.5),
                                ("A306 800101 810102", [[1.5]] * 2), ("820103", Error(10))]:
        assert client.read(f"{NODE}$MX$Har$har", selection) == expected

    assert client.read(f"{NODE}$MX$Nothing") == Error(10)
    assert client.write(f"{NODE}$MX$AnIn1", q=GOOD, x=GOOD) == [3, 10]
    # An unknown name, a response beyond the PDU size, and a service that is not offered.
    for request, pdu, ending in [(tlv(0xAC, name("IED1LD0/LLN0$No")), 0xA2, "870102"),
                                 (tlv(0xA6, tlv(0xA0, name(NODE))), 0xA2, "840103"), (h("BF4D00"), 0xA4, "810101")]:
        with pytest.raises(ServiceError) as failure:
            client.request(request)
        assert failure.value.args[0] == pdu and failure.value.args[1].endswith(h(ending))

    client.send(h("8B00"))
    assert client.receive() == (0x8C, b"")
    client.write_message(h("0910 C10E 610C 300A 020105 A005 6203800100"))
    assert client.read_message() == h("0A10 C10E 610C 300A 020105 A005 6303800100")
    client.stream.wait_closed()
    assert_well_formed(client)


def test_a_value_stored_while_the_publisher_subscribes_is_served(redis, programs):
    with redis.hold_subscribe("in/AnIn1") as gate:
        start(programs)
        gate.wait_held()
        redis.store("in/AnIn1", "7,7")
    # Clients are taken on only once the server has its first values.
    assert Client(PORT).read(f"{NODE}$MX$AnIn1$mag$f") == 7


def test_records_become_values_with_their_quality(redis, programs):
    install_model([status("Ind1", 0), status("Ind2", 0), status("Pos", 25), status("Mod", 12)], ["ST$Ind1"])
    redis.store("in/Ind2", "garbage")
    redis.store("in/Pos", "2,1000,nt")
    start(programs, [signal("Ind1", "SPS", "ST", "stVal", "BOOLEAN"), signal("Ind2", "SPS", "ST", "stVal"),
                     signal("Pos", "DPS", "ST", "stVal"), signal("Mod", "ENS", "ST", "stVal", "INT32")])
    client = Client(PORT)
    assert [client.read(f"{NODE}$ST${item}")[:2] for item in ("Ind1", "Ind2")] == [[False, INVALID]] * 2
    assert client.read(f"{NODE}$ST$Pos") == [Bits("10"), QUESTIONABLE, Time(1000)]

    steps = [("Ind1", "nan", ",nt", False, QUESTIONABLE), ("Ind2", "1", ",type=sp", True, GOOD),
             ("Ind2", "0", "", True, INVALID), ("Mod", "5", "", 5, GOOD), ("Mod", "300", "", 5, INVALID),
             ("Pos", "1", ",sb,bl", Bits("01"), Bits("0000000000101"))]
    for stamp, (item, value, attributes, shown, quality) in enumerate(steps, 1_700_000_000_001):
        redis.publish(f"in/{item}", "no record")
        redis.publish(f"in/{item}", f"{value},{stamp}{attributes}")
        wait_for(lambda: client.read(f"{NODE}$ST${item}$t") == Time(stamp), f"{value} in {item}")
        assert client.read(f"{NODE}$ST${item}") == [shown, quality, Time(stamp)]


def test_unbuffered_reports(redis, programs):
    start(programs)
    client = Client(PORT)
    assert client.write(UNBUFFERED, RptEna=True, GI=True) == [None, None]
    names, fields = client.report()
    assert (names, fields[:3]) == (["RPT"], ["fast", Bits("0111100010"), Unsigned(0)])
    assert fields[4:7] + fields[9:] == ["IED1LD0/LLN0$Data", Unsigned(1), Bits("11"), Bits("000001"), Bits("000001")]

    redis.store("in/AnIn1", "1.5,1700000000001")
    redis.store("in/AnIn1", "2.5,1700000000002,iv")
    for value, quality, stamp in [(1.5, GOOD, 1700000000001), (2.5, INVALID, 1700000000002)]:
        assert client.report()[1][6:] == [Bits("10"), [[value], quality, Time(stamp)], Bits("011000")]

    assert client.write(UNBUFFERED, IntgPd=Unsigned(50)) == [2]
    assert client.write(UNBUFFERED, RptEna=False, IntgPd=Unsigned(50), OptFlds=Bits("0001010000")) == [None] * 3
    client.write(UNBUFFERED, RptEna=True)
    fields = client.report()[1]
    assert fields[3:5] + fields[7:] == [f"{NODE}$MX$AnIn1", f"{NODE}$ST$Ind1", Bits("000010"), Bits("000010")]
    assert_well_formed(client)


def test_a_buffered_block_replays_what_a_client_missed(redis, programs):
    program = start(programs, [ANALOGUE], "-d", "7")
    client = Client(PORT)
    client.write(BUFFERED, PurgeBuf=True, RptEna=True)
    redis.store("in/AnIn1", "1,1")
    entry_id = client.report()[1][6]
    client.close()
    program.wait_output("disconnected")
    for value in range(2, 50):
        redis.store("in/AnIn1", f"{value},{value}")
    program.wait_output('Event "49.0')

    client = Client(PORT)
    assert client.write(BUFFERED, EntryID=b"\1" * 8) == [11]
    assert client.write(BUFFERED, EntryID=entry_id, RptEna=True) == [None, None]
    assert [client.report()[1][9][0] for _ in range(2, 50)] == [[value] for value in range(2, 50)]
    assert_well_formed(client)


def test_a_client_that_pauses_loses_nothing_and_stalls_nobody(redis, programs):
    start(programs, report_buffered_size=10_000_000, clients=["127.0.0.1", "127.0.0.2"])
    slow, other = Client(PORT), Client(PORT, source="127.0.0.2")
    slow.write(BUFFERED, PurgeBuf=True)
    redis.pipeline([("PUBLISH", "in/AnIn1", f"{value},{value}") for value in range(1, 3001)])
    wait_for(lambda: other.read(f"{NODE}$MX$AnIn1$mag$f") == 3000, "the last value", timeout=120)
    slow.write(BUFFERED, RptEna=True)  # several times what the connection queues at once
    assert other.write(BUFFERED, RptEna=False) == [2]
    assert [slow.report()[1][9][0][0] for _ in range(3000)] == list(range(1, 3001))


def connected(port):
    try:
        return Client(port)
    except OSError:
        return None


def request(value=True, test=False):
    return [value, [2, b"scada"], Unsigned(7), Time(1_700_000_000_000), test, Bits("00")]


def command(data_object, model, cdc="SPC"):
    return signal(data_object, cdc, "CO", control_model=CONTROL_MODELS[model])


def test_every_operate_becomes_one_command_record(redis, programs):
    objects = [("One", 1, 1, "SPC"), ("Two", 2, 2, "SPC"), ("Four", 4, 1, "DPC"), ("Shown", 1, 0, "SPC"), ("Odd", 1, 1, "INC")]
    analogue = "DA(ctlVal 0 27 12 0 0){\nDA(f 0 10 12 0 0);\n}"
    install_model([*(control(item, wire) for item, wire, _, _ in objects), control("Unused", 1), control("Fixed", 0),
                   control("Setpoint", 1, analogue), control("Tap", 1, "DA(ctlVal 0 25 12 0 0);")], [])
    start(programs, [*(command(item, model, cdc) for item, _, model, cdc in objects), command("Fixed", 1),
                     command("Setpoint", 1, "APC"), command("Tap", 1, "BSC")])
    sent, client = redis.subscribe("out/*"), Client(PORT)

    for item, value, error, cause in [("Two", request(), 3, 18), ("One", request(test=True), 3, 8),
                                      ("Shown", request(), 3, 1), ("Odd", request(), 3, 1), ("One", request(1), 7, None),
                                      ("Unused", request(), 4, None), ("Fixed", request(), 3, None)]:
        assert client.write(f"{NODE}$CO${item}", Oper=value) == [error]
        if cause:
            refusal = [f"{NODE}$CO${item}$Oper", 1, [2, b"scada"], Unsigned(7), cause]
            assert client.waiting and client.report() == (["LastApplError"], [refusal])
    assert client.read(f"{NODE}$CO$Two$SBO") == f"{NODE}$CO$Two"
    assert client.write(f"{NODE}$CO$Four", SBOw=request()) == [None]

    for item, value, text in [("One", False, "0.000000,type=sp"), ("Two", True, "1.000000,type=sp"),
                              ("Setpoint", [2.5], "2.500000,type=float"), ("Tap", Bits("10"), "2.000000,type=step"),
                              ("Four", True, "2.000000,type=dp")]:
        assert client.write(f"{NODE}$CO${item}", Oper=request(value)) == [None]
        channel, record = sent.next_message()
        assert (channel, ",".join(record.split(",")[::2])) == (f"out/{item}/rout", text)
    assert not client.waiting and client.report() == ([f"{NODE}$CO$Four$Oper"], [request()])
    assert sent.drain() == []
    assert_well_formed(client)


def test_the_device_side_decides_the_termination(redis, programs):
    install_model([control("Pos", 3)], [])
    program = start(programs, [command("Pos", 3)], "-d", "7", "--command", command_ack_timeout_ms=600_000)
    sent, client = redis.subscribe("out/Pos/rout"), Client(PORT)

    def operate(*answers):
        assert client.write(f"{NODE}$CO$Pos", Oper=request()) == [None]
        sent.next()
        redis.pipeline([("PUBLISH", *answer) for answer in answers])

    def add_cause():
        names, values = client.report()
        assert names[-1] == f"{NODE}$CO$Pos$Oper" and values[-1] == request()
        return values[0][4] if names[0] == "LastApplError" else None

    ack = ("out/Pos/rin", "1,0,cot=7")
    operate(ack, ("in/Pos", "junk"), ("in/Pos", "1,0,cot=x"), ("in/Pos", "1,0,cot=7"), ("in/Pos", "nan,0,cot=10,cotn"))
    assert add_cause() == 0
    operate()
    assert add_cause() == 16
    # The exchange of this success is never answered. Its time-out must fail no later operate.
    timeouts = program.stdout.count("status: TIMEOUT")
    operate(("in/Pos", "nan,0,cot=10"))
    assert add_cause() is None
    program.wait_output("status: TIMEOUT", timeouts + 1)
    operate(ack)
    assert client.write(f"{NODE}$CO$Pos", Oper=request()) == [3] and client.report()[1][0][4] == 12
    redis.publish("in/Pos", "nan,0,cot=10")
    assert add_cause() is None
    assert_well_formed(client)


def test_the_time_out_of_an_earlier_exchange_spares_the_operate_in_hand(redis, programs):
    install_model([control("Pos", 3)], [])
    program = start(programs, [command("Pos", 3)], "-d", "7", "--command", command_ack_timeout_ms=600_000)
    sent, client = redis.subscribe("out/Pos/rout"), Client(PORT)

    def operate():
        assert client.write(f"{NODE}$CO$Pos", Oper=request()) == [None]
        sent.next()

    operate()
    redis.publish("in/Pos", "nan,0,cot=10")
    client.report()
    time.sleep(2)  # of the 3 s that the exchange has; nothing shows how far it is
    operate()
    program.wait_output("status: TIMEOUT")
    redis.publish("in/Pos", "nan,0,cot=10")
    # On a slow machine the second exchange may have run out as well, which rightly fails its operate.
    assert client.report()[0] == [f"{NODE}$CO$Pos$Oper"] or program.stdout.count("status: TIMEOUT") == 2


def test_an_acknowledged_command_without_termination_times_out(redis, programs):
    install_model([control("Pos", 3)], [])
    program = start(programs, [command("Pos", 3)], "-d", "7", command_ack_timeout_ms=200)
    client = Client(PORT)
    client.write(f"{NODE}$CO$Pos", Oper=request())
    assert client.report()[0][0] == "LastApplError"
    program.wait_output('Timeout waiting for command response "Pos"')


def test_who_is_let_in(redis, programs):
    start(programs, clients="127.0.0.2", authorization="Password", password="secret")
    assert tracked_hosts() == {"127.0.0.2": "false"}
    for source, password in [("127.0.0.1", "secret"), ("127.0.0.2", None), ("127.0.0.2", "secre"), ("127.0.0.2", "Secret")]:
        with pytest.raises(EOFError):
            Client(PORT, password, source=source)
    for garbage in (b"GET / HTTP/1.1\r\n", h("03000007 02F080")):
        stream = TcpStream.connect(PORT, "127.0.0.2")
        stream.write(garbage)
        assert stream.wait_closed() == b""

    client = Client(PORT, "secret", source="127.0.0.2")
    with pytest.raises(EOFError):
        Client(PORT, "secret", source="127.0.0.2")
    assert client.names(9) and tracked_hosts() == {"127.0.0.2": "true"}
    client.send(h("A005 020101 A47F"))
    client.stream.wait_closed()
    wait_for(lambda: tracked_hosts() == {"127.0.0.2": "false"})


def test_a_connection_that_never_associates_gives_up_its_place(redis, programs):
    start(programs)
    TcpStream.connect(PORT).wait_closed()
    assert Client(PORT).names(9)


def test_a_client_that_vanishes_is_noticed(redis, programs):
    start(programs)
    with Client(PORT).stream.socket:
        subprocess.run(["ip", "link", "set", "lo", "down"], check=True)
        wait_for(lambda: tracked_hosts() == {"127.0.0.1": "false"}, "the keep-alive to fail")


@pytest.mark.parametrize("keys, admitted, refused", [
    ({"auth": "CERTIFICATE"}, ("scada", None), [("foreign", None)]),
    ({"auth": "password", "auth_password": "pw"}, ("scada", "pw"), [("scada", None)]),
    ({"allowed_certificates": ["foreign.pem"]}, ("foreign", None), [("scada", None)]),
])
def test_tls(redis, programs, keys, admitted, refused):
    ca = tls.Authority("ca")
    ca.issue("gateway")
    identities = {"scada": ca.issue("scada"), "foreign": tls.Authority("other").issue("foreign")}
    start(programs, clients=["127.0.0.1"] * 2, **TLS_FILES, **keys)
    for identity, password in refused:
        with pytest.raises((EOFError, OSError)):
            Client(tls.connect(PORT, identities[identity], ca), password)
    assert Client(tls.connect(PORT, identities[admitted[0]], ca), admitted[1]).names(9) == [["IED1LD0"]]


def test_the_nested_form_with_several_servers(redis, programs):
    install_model([measurement("AnIn1")], [])
    nodes = [{"class": "GGIO", "instance": "1", "signals": [ANALOGUE, {"enable": False}]}]
    entry = {"enable": True, "type": "tcp", "alias": "a", "ied_name": "IED1", "model_filename": "model", "host": "127.0.0.1",
             "logical_devices": [{"instance": "LD0", "logical_nodes": nodes}]}
    servers = [{"enable": False}, entry | {"port": 0}, entry | {"port": PORT, "edition": "1"}, entry | {"port": PORT},
               entry | {"port": PORT + 1}]
    redis.store("in/AnIn1", "4,1")
    program = programs.start(NAME, {"servers": servers}, "-d", "5")
    for port, block_size in [(PORT, 13), (PORT + 1, 14)]:
        client = Client(port)
        assert (client.read(f"{NODE}$MX$AnIn1$mag$f"), len(client.read(BUFFERED))) == (4, block_size)
    assert 'Server "IED1" not ready' in program.stdout and 'Server "IED1" cannot start' in program.stdout
    assert program.stop(signals.SIGQUIT) == 3 and not program.ready_file.exists()


def test_without_redis_nothing_is_served_until_it_comes(programs):
    install_model([measurement("AnIn1"), control("Pos", 1)], [])
    program = start(programs, [ANALOGUE, command("Pos", 1)], "-d", "3").wait_output("Cannot start redis client-subscriber")
    wait_for(lambda: f":{PORT:04X} 00000000:0000" not in Path("/proc/net/tcp").read_text(), "the port to close")
    assert program.running

    redis = Redis()
    redis.start()
    redis.store("in/AnIn1", "4.5,1700000000001")
    sent = redis.subscribe("out/Pos/rout")
    client = wait_for(lambda: connected(PORT), "the server to listen")
    assert client.read(f"{NODE}$MX$AnIn1") == [[4.5], GOOD, Time(1700000000001)]
    assert client.write(f"{NODE}$CO$Pos", Oper=request()) == [None]
    assert sent.next().value == 1


def test_losing_redis_ends_the_program(redis, programs):
    program = start(programs)
    Client(PORT)
    redis.stop()
    assert program.wait_exit() == 2 and tracked_hosts() == {"127.0.0.1": "false"}


def test_bad_configurations_are_explained(programs):
    install_model([measurement("AnIn1")], [])
    (MODELS / "broken.cfg").write_text("MODEL{\nLN(x){\n")
    (MODELS / "zero.cfg").symlink_to("/dev/zero")
    os.mkfifo(MODELS / "fifo.cfg")
    with (MODELS / "huge.cfg").open("wb") as huge:
        huge.truncate(1 << 30)
    tls.Authority("ca").issue("gateway")
    without = lambda entry, key: {other: value for other, value in entry.items() if other != key}
    for root, text in [
        ({}, "No servers configured"),
        ({"servers": [{"enable": True, "type": "udp"}]}, "Invalid link type specifier: udp"),
        (without(server([]), "port"), "Config parameter not found: "),
        (without(server([]), "clients"), "Allowed clients IP addresses must be set."),
        (server([], auth="certificate"), "Certificate authorization not supported"),
        (server([], auth="password"), "Password authentication parameter error: "),
        (server([], model_filename="broken"), f"Error parsing model file: {MODELS}/broken.cfg: line 2"),
        (server([], model_filename="absent"), f"Error parsing model file: {MODELS}/absent.cfg: No such file or"),
        *[(server([], model_filename=name), f"Error parsing model file: {MODELS}/{name}.cfg: {MODELS}/{name}.cfg {text}")
          for name, text in [("zero", "is a character device, not a regular file"),
                             ("fifo", "is a FIFO, not a regular file"),
                             ("huge", "holds 1073741824 bytes, more than the 268435456 that it may hold")]],
        (server([ANALOGUE | {"data_object": "X"}]), f"Data object not found in data model, signal: AnIn1 {NODE}.X"),
        (server([ANALOGUE | {"da_value": "mag.i"}]), "Value attribute not found in data model, signal: AnIn1"),
        (server([], tls=True), "TLS cert/key filename not defined: "),
        (server([], **TLS_FILES | {"local_keyfile_name": "x", "ca_cert_name": "x"}), "TLS failed to load private key."),
        (server([], **TLS_FILES, tls_clients_certificates="x"), "TLS failed to load allowed client certificate: /etc/dividor/x"),
    ]:
        program = programs.start(NAME, {"devices": [root]} if "enable" in root else root, "-d", "3", ready=False)
        assert program.wait_exit() == 2 and not program.ready_file.exists()
        assert f"Configuration file failure: JSON parse failure: {text}" in program.stdout
        assert "Exiting with code 2" in program.stdout
    assert programs.run(NAME, "-V").stdout.startswith("Version: 1.0.7  Library version: ")


def test_a_model_the_size_of_a_hundred_thousand_controls_is_read(redis, programs):
    # Each with its status, select, operate and cancel structures, 100,000 of them take some 72 MiB.
    install_model([measurement("AnIn1")], ["MX$AnIn1"])
    with (MODELS / "model.cfg").open("a") as model:
        model.write(" " * (72 << 20))
    start(programs)
    assert not isinstance(Client(PORT).read(f"{NODE}$MX$AnIn1"), Error)


@pytest.mark.parametrize("interrogation", [False, True])
def test_a_first_enable_starts_from_the_oldest_buffered_report(redis, programs, interrogation):
    program = start(programs, [ANALOGUE], "-d", "7")
    redis.wait_subscribed("in/AnIn1")
    for value in range(1, 14):
        redis.store("in/AnIn1", f"{value},{value}")
    program.wait_output('Event "13.0')
    client = Client(PORT)
    # Settings written back as read, in one request with the enable, as clients set a block.
    settings = {field: client.read(f"{BUFFERED}${field}") for field in ("TrgOps", "IntgPd", "BufTm", "OptFlds")}
    settings["RptEna"] = True
    if interrogation:
        settings["GI"] = True
    assert client.write(BUFFERED, **settings) == [None] * len(settings)

    # The model's value from the start comes first, as it was buffered first. The publisher listens before it reads
    # the stored value, so on a slow machine that value may already be one of the records, which then still follow.
    reports = [client.report()[1] for _ in range(15 if interrogation else 14)]
    values = [fields[9][0] for fields in reports]
    assert values[0] in [[float(value)] for value in range(14)]
    assert values[1:] == [[float(value)] for value in range(1, 14)] + [[13.0]] * interrogation
    entry_ids = [int.from_bytes(fields[6], "big") for fields in reports]
    assert entry_ids == list(range(entry_ids[0], entry_ids[0] + len(reports)))
    assert [fields[-1] == Bits("000001") for fields in reports] == [False] * 14 + [True] * interrogation




# The sizes on the page: a report takes 24 bytes, and 35 for each measurement it holds. Each signal's value at the
# start is a report of its own, and the interrogation of the first enable must not push out those not yet sent.
@pytest.mark.parametrize("count, size, interrogation, lost", [
    (100, 59 * 100, False, 0), (100, 59 * 100 - 1, False, 1), (1000, 59 * 1000, True, None), (1000, 95 * 1000, True, 0)])
def test_the_buffer_that_the_page_asks_for_keeps_every_first_value(redis, programs, count, size, interrogation, lost):
    install_model([measurement(f"AnIn{i}") for i in range(count)], [f"MX$AnIn{i}" for i in range(count)])
    # Not 0, which is the model's own value and so no change.
    redis.pipeline([("RPUSH", f"in/AnIn{i}", f"{i + 1},{i + 1}") for i in range(count)])
    start(programs, [signal(f"AnIn{i}", "MV", "MX", "mag.f", "FLOAT32") for i in range(count)],
          report_buffered_size=size)
    client = Client(PORT)
    assert client.write(BUFFERED, RptEna=True, **({"GI": True} if interrogation else {})) == [None] * (1 + interrogation)
    reports = []
    while len(reports) < count - (lost or 0) + interrogation:
        reports.append(client.report()[1])
        if reports[-1][-count:] == [Bits("000001")] * count:
            break
    assert not interrogation or reports[-1][-count:] == [Bits("000001")] * count
    first_values = [fields[9][0][0] for fields in reports[:len(reports) - interrogation]]
    if lost is None:
        # Those still waiting for the connection when the interrogation came.
        assert len(first_values) < count and any(fields[5] for fields in reports)
    else:
        assert first_values == [float(i + 1) for i in range(lost, count)]
        assert [fields[5] for fields in reports] == [lost > 0] + [False] * (len(reports) - 1)
