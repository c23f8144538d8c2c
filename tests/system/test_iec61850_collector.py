import itertools
import math
import re
import shutil
import subprocess
from datetime import datetime, timedelta

import pytest

from support import EXAMPLES, tls, tracker, tshark, wait_for
from support.iec61850 import CONTROL_MODELS, MODELS, NODE, PORT, TLS_FILES, client, reported, signal
from support.mms import GOOD, INVALID, Bits, Ied, Raw, Time, Unsigned, control_type, h, structure_type
from support.redis import Redis
from support.wire import TcpListener

NAME = "iec61850-collector"
BUFFERED, UNBUFFERED = "IED1LD0/LLN0$BR$brcb01", "IED1LD0/LLN0$RP$urcb01"
TRIGGERS, ENTRY_ID = Bits("011011"), b"entry-id"
ANALOGUE = reported(signal("AnIn1", "MV", "MX", "mag.f", "FLOAT32"))
FAILED, SUCCEEDED = "nan,0,cot=10,cotn", "nan,0,cot=10"


def make_ied(members=("MX$AnIn1",), **options):
    ied = Ied(PORT, **options)
    ied.data_sets["IED1LD0/LLN0$Data"] = [f"{NODE}${member}" for member in members]
    settings = ["IED1LD0/LLN0$Data", Unsigned(1), Bits("0" * 10), Unsigned(0), Unsigned(0), TRIGGERS, Unsigned(900), False]
    ied.values[BUFFERED] = ["", False, *settings, False, ENTRY_ID, Time(0), 0, b"owner"]
    ied.values[UNBUFFERED] = ["fast", False, False, *settings]
    return ied


def start(redis, programs, signals=(ANALOGUE,), *arguments, **keys):
    """Gives the program and its link status, once that is 1."""
    link = redis.subscribe("link")
    program = programs.start(NAME, {"devices": [client(signals, **keys)]}, *arguments)
    assert [link.next().untimed for _ in range(2)] == ["2.000000,type=dp", "1.000000,type=dp"]
    return program, link


def enabling(block, period=900):
    return [(f"{block}$TrgOps", TRIGGERS), (f"{block}$IntgPd", Unsigned(period)), (f"{block}$RptEna", True), (f"{block}$GI", True)]


def tracked_hosts():
    return tracker.hosts(tracker.find("IEC61850-Collector-*-TCP"))


def assert_not_topical(record):
    assert math.isnan(record.value) and record.time > 0 and list(record.attributes) == ["nt"]


def test_the_life_of_a_connection(redis, programs):
    ied, records = make_ied(), redis.subscribe("out/AnIn1")
    program, link = start(redis, programs)
    assert_not_topical(records.next())
    for value in (1.5, 2.5):
        assert ied.next_access() == {f"{BUFFERED}$EntryID": ENTRY_ID}
        assert list(ied.next_access().items()) == enabling(BUFFERED)
        ied.report(BUFFERED, 1, {0: [[value], INVALID, Time(1_700_000_000_123)]})
        assert records.next().text == redis.newest("out/AnIn1").text == f"{value:f},1700000000123,iv,type=float"
        assert tracked_hosts() == {"127.0.0.1": "true"}
        conversation = ied.link.conversation
        ied.link.stream.write(b"garbage") if value == 1.5 else ied.drop()
        assert_not_topical(records.next())
        assert [link.next().value for _ in range(2)] == [2, 1]

    assert program.stop() == 15 and not program.ready_file.exists()
    assert_not_topical(records.next())
    assert link.next().value == 2 and tracked_hosts() == {"127.0.0.1": "false"}
    tshark.assert_well_formed(conversation, 102, "mms")


def test_servers_that_are_down_or_mute_are_retried_and_stall_nobody(redis, programs):
    ied, mute, seen = make_ied(), TcpListener(PORT + 2), redis.subscribe("out/Dead")
    dead = [signal("Dead", "SPS", "ST")]
    devices = [client([], port=PORT + 2), client(dead, port=PORT + 1), client([ANALOGUE])]
    program = programs.start(NAME, {"devices": devices}, "-d", "7")
    ied.next_access()
    assert mute.accept().wait_closed()[5] == 0xE0
    program.wait_output(f"Reconnecting to 127.0.0.1:{PORT + 1}", 3)
    stamps = re.findall(rf"(\d\d:\d\d:\d\d\.\d+).*Reconnecting to 127.0.0.1:{PORT + 1}", program.stdout)
    times = [datetime.strptime(stamp, "%H:%M:%S.%f") for stamp in stamps]
    waits = [(later - earlier) % timedelta(days=1) for earlier, later in zip(times, times[1:])]
    assert waits[0].total_seconds() > 1.9 and waits[1].total_seconds() > 3.9
    assert len(seen.drain()) == 1


def test_large_reports_and_bursts_arrive_whole(redis, programs):
    items = [f"Ind{number}" for number in range(300)]
    ied = make_ied(["MX$Ind0", *(f"ST${item}" for item in items)])
    signals = [reported(signal(item, "INS", "ST", "stVal", "INT32"), "RP.urcb01", intgPd=5000) for item in items]
    program, _ = start(redis, programs, signals, "-d", "7", "--report")
    assert list(ied.next_access().items()) == enabling(UNBUFFERED, 5000)
    records = redis.subscribe("out/*")

    ied.report("fast", 2, {1: [-1, GOOD, Time(1)]})  # of another data set
    ied.report("other", 301, {1: [-1, GOOD, Time(1)]})
    ied.report("fast", 301, {index: [index, GOOD, Time(1)] for index in range(301)})
    assert [records.next_message() for _ in items] == [
        (f"out/{item}", f"{value}.000000,1,type=int") for value, item in enumerate(items, 1)]
    for value in range(500):
        ied.report("fast", 301, {7: [value, GOOD, Time(1)]})
    assert [records.next().value for _ in range(500)] == list(range(500))
    program.wait_output(f"{NODE}.Ind6[ST] (reason: unknown): {{499,")


def test_blocks_that_share_a_report_id_are_not_mixed_up(redis, programs):
    ied, sizes = make_ied(), {"A": 1, "B": 1, "C": 2}
    for item, size in sizes.items():
        ied.data_sets[f"IED1LD0/LLN0${item}"] = [f"{NODE}$ST${item}"] + [f"{NODE}$ST$Spare"] * (size - 1)
        ied.values[f"IED1LD0/LLN0$RP${item}"] = ["same", False, False, f"IED1LD0/LLN0${item}", *ied.values[UNBUFFERED][4:]]
    start(redis, programs, [reported(signal(item, "SPS", "ST", "stVal", "BOOLEAN"), f"RP.{item}", dataset=f"IED1LD0/LLN0.{item}")
                            for item in sizes])
    records, member = redis.subscribe("out/*"), [True, GOOD, Time(1)]
    ied.report("same", 1, {0: member})
    ied.report("same", 2, {0: member})
    ied.inform("RPT", ["same", Bits("0000100000"), "IED1LD0/LLN0$B", Bits("1"), member])
    assert [records.next_message()[0] for _ in range(2)] == ["out/C", "out/B"]


@pytest.mark.parametrize("fault, text", [("enabled", "is already enabled"), ("refused", "Failed to set RCB values for ")])
def test_a_busy_block_is_tried_again(redis, programs, fault, text):
    ied = make_ied()
    ied.values[UNBUFFERED][1] = fault == "enabled"
    ied.refused = {f"{UNBUFFERED}$RptEna"} if fault == "refused" else set()
    program, _ = start(redis, programs, [reported(ANALOGUE, "RP.urcb01")], "-d", "3", "--report")
    assert [list(ied.next_access().items()) for _ in range(2)] == [enabling(UNBUFFERED)] * 2
    assert text in program.stdout


def test_signals_of_a_half_started_connection_are_marked_when_it_drops(redis, programs):
    ied, link = make_ied(), redis.subscribe("link")
    signals = [ANALOGUE, reported(signal("Ind1", "SPS", "ST"), dataset="IED1LD0/LLN0.Missing")]
    program = programs.start(NAME, {"devices": [client(signals)]}, "-d", "3", "-D")
    program.wait_output("Reading dataset IED1LD0/LLN0.Missing directory failed; quitting further parsing for dataset")
    ied.report(BUFFERED, 1, {0: [[1.0], GOOD, Time(1)]})
    redis.wait_record("out/AnIn1", lambda record: record.value == 1)
    ied.drop()
    redis.wait_record("out/AnIn1", lambda record: "nt" in record)
    assert not any(text.startswith("1") for _, text in link.drain())


class Station:
    """An IED with a control of each model and class, and the collector that commands them."""

    OBJECTS = {"Shown": (0, "SPC", "8300"), "One": (1, "DPC", "8300"), "Two": (2, "SPC", "8300"), "Three": (3, "ENC", "850108"),
               "Four": (4, "APC", structure_type(f=h("A706020120020108")).hex()), "Tap": (1, "BSC", "840102")}

    def __init__(self, redis, programs):
        self.redis, self.ied = redis, make_ied()
        for item, (model, _, value_type) in self.OBJECTS.items():
            self.ied.values |= {f"{NODE}$CF${item}$ctlModel": model, f"{NODE}$CO${item}$SBO": f"{NODE}$CO${item}"}
            self.ied.types[f"{NODE}$CO${item}"] = control_type(h(value_type), h("8C0101" if item == "Tap" else "9100"))
        objects = self.OBJECTS | {"Absent": (1, "SPC", "")}
        signals = [signal(item, cdc, "CO", control_model=CONTROL_MODELS[model]) for item, (model, cdc, _) in objects.items()]
        self.program, self.link = start(redis, programs, signals, "-d", "7", "--commands", originator="gateway")
        self.answers = redis.subscribe("out/*")

    def command(self, item, value, attributes=""):
        self.redis.publish(f"in/{item}", f"{value},42,cot=6{attributes}")
        assert self.answers.next_message() == (f"out/{item}", f"{float(value):f},42,cot=7{attributes}")

    def expect(self, item, service, value, number):
        (variable, fields), = self.ied.next_access().items()
        assert variable == f"{NODE}$CO${item}${service}"
        assert fields[:3] + fields[4:] == [value, [6, b"gateway"], Unsigned(number), False, Bits("00")]
        return fields


def test_each_control_model_sends_its_own_sequence(redis, programs):
    station = Station(redis, programs)
    ied, answers = station.ied, station.answers
    station.command("One", 1, ",se")
    # The direct command must not overtake the one that has to select first.
    redis.pipeline([("PUBLISH", "in/Two", "5"), ("PUBLISH", "in/One", "2"), ("PUBLISH", "in/Tap", "1")])
    assert ied.next_access() == f"{NODE}$CO$Two$SBO"
    station.expect("Two", "Oper", True, 1)
    station.expect("One", "Oper", True, 1)
    time = station.expect("Tap", "Oper", Bits("01"), 1)[3]
    assert isinstance(time, Raw) and time.tag == 0x8C
    assert [answers.next()["cot"] for _ in range(3)] == ["7"] * 3

    for number, value in enumerate((2.5, -1.0), 1):
        station.command("Four", value)
        station.expect("Four", "SBOw", [value], number)
        ied.inform([f"{NODE}$CO$Four$Oper"], [station.expect("Four", "Oper", [value], number)])
        assert answers.next_message() == ("out/Four", SUCCEEDED)

    station.command("Three", 3)
    written = station.expect("Three", "Oper", 3, 1)
    ied.inform(["LastApplError", f"{NODE}$CO$Three$Oper"], [[f"{NODE}$CO$Three$Oper", 0, [6, b""], Unsigned(1), 10], written])
    assert answers.next_message() == ("out/Three", FAILED)
    assert f"Failure cause for {NODE}.Three: blocked by interlocking" in station.program.stdout
    tshark.assert_well_formed(ied.link.conversation, 102, "mms")


def test_commands_that_are_not_carried_out_end_negatively(redis, programs):
    station = Station(redis, programs)
    ied = station.ied
    ied.values[f"{NODE}$CO$Two$SBO"] = ""
    ied.refused, ied.unanswered = {f"{NODE}$CO$Four$SBOw", f"{NODE}$CO$One$Oper"}, {f"{NODE}$CO$Tap$Oper"}
    for item, value, requests in [("One", "nan", 0), ("One", 3, 0), ("Tap", 5, 0), ("Three", 300, 0), ("Shown", 1, 0),
                                  ("Absent", 1, 0), ("Two", 1, 1), ("Four", 1, 1), ("One", 1, 1), ("Tap", 1, 1)]:
        station.command(item, value)
        assert station.answers.next_message() == (f"out/{item}", FAILED)
        assert all(f"${item}$" in str(ied.next_access()) for _ in range(requests)) and ied.accesses.empty()

    # A command that waits when the link drops is failed, not sent over the next connection.
    station.command("Tap", 2)
    ied.next_access()
    station.command("Three", 1)
    ied.drop()
    assert [station.link.next().value for _ in range(2)] == [2, 1]
    assert station.answers.drain()[:2] == [("out/Tap", FAILED), ("out/Three", FAILED)]
    station.command("Three", 2)
    station.expect("Three", "Oper", 2, 1)
    assert station.answers.drain() == []


def test_a_rejected_password_is_tried_again(redis, programs):
    ied = make_ied()
    ied.reject_associations = True
    programs.start(NAME, {"devices": [client([ANALOGUE], auth="PASSWORD", auth_password="secret")]})
    wait_for(lambda: ied.connections, "the client to close")
    assert ied.accesses.empty()
    ied.reject_associations = False
    ied.next_access()
    assert set(ied.passwords) == {"secret"}


@pytest.mark.parametrize("keys, password", [({"auth": "certificate"}, None), ({"auth": "password", "password": "pw"}, "pw")])
def test_tls_accepts_only_a_server_of_the_own_authority(redis, programs, keys, password):
    ca = tls.Authority("ca")
    ca.issue("gateway")
    identities = itertools.chain([tls.Authority("other").issue("foreign")], itertools.repeat(ca.issue("relay")))
    ied = make_ied(secure=lambda listener: tls.accept(listener, next(identities), ca))
    start(redis, programs, **TLS_FILES, **keys)
    assert (ied.connections, ied.passwords) == (1, [password])


def test_the_nested_form_and_the_loss_of_redis(redis, programs):
    ied, states = make_ied(), redis.subscribe("state/*")
    state = {"enable": True, "input_topic": "", "todo": "communication_status", "tag_job_todo": "device_error"}
    entry = {"enable": True, "transport_type": "tcp", "alias": "relay", "name": "IED1", "host": "localhost", "port": PORT,
             "logical_devices": [{"instance": "LD0", "logical_nodes": [{"class": "IO", "prefix": "GG", "instance": "1",
                                                                        "signals": [ANALOGUE]}]}],
             "datasets": [{"dataSetRef": "IED1LD0/LLN0.Data", "rcb": [{"rptID": "IED1LD0/LLN0.RP.urcb01"}]}],
             "status_signals": [state | {"output_topic": "state/off", "enable": False},
                                state | {"output_topic": "state/error", "todo": "device_error"},
                                state | {"output_topic": "state/link"}]}
    program = programs.start(NAME, {"clients": [entry, {"enable": False}], "devices": [{}]})
    assert [states.next_message()[0] for _ in range(2)] == ["state/link"] * 2
    ied.report("fast", 1, {0: [[7.0], GOOD, Time(1)]})
    redis.wait_record("out/AnIn1", lambda record: record.value == 7)
    redis.stop()
    assert program.wait_exit() == 2 and program.ready_file.exists() and tracked_hosts() == {"localhost": "false"}


def test_a_collector_started_before_redis_works_once_it_comes(programs):
    ied = make_ied()
    ied.values |= {f"{NODE}$CF$Pos$ctlModel": 1}
    ied.types[f"{NODE}$CO$Pos"] = control_type(h("8300"), h("9100"))
    signals = [ANALOGUE, signal("Pos", "SPC", "CO", control_model=CONTROL_MODELS[1])]
    program = programs.start(NAME, {"devices": [client(signals)]}, "-d", "3")
    program.wait_output("Cannot start redis client-subscriber")

    redis = Redis()
    redis.start()
    redis.subscribe("link").until(lambda record: record.value == 1)
    answers = redis.subscribe("out/Pos")
    ied.report(BUFFERED, 1, {0: [[2.5], GOOD, Time(1)]})
    assert redis.wait_record("out/AnIn1", lambda record: record.value == 2.5).text == "2.500000,1,type=float"
    redis.publish("in/Pos", "1,42,cot=6")
    assert answers.next().text == "1.000000,42,cot=7"
    assert any(f"{NODE}$CO$Pos$Oper" in str(ied.next_access()) for _ in range(3))


def test_bad_configurations_are_explained(programs):
    for root, text in [
        ("{", "Configuration file failure: "),
        ({}, "JSON parse failure: No clients configured"),
        ({"clients": [{"enable": True, "transport_type": "udp"}]}, "JSON parse failure: Invalid link type specifier"),
        (client([], port=-1), "JSON parse failure: Config parameter not found: "),
        (client([], event_history_size="many"), "JSON parse failure: "),
        (client([], auth="certificate"), "JSON parse failure: Certificate authorization not supported"),
        (client([{"ld_instance": "LD0"}]), "JSON parse failure: Config parameter not found: "),
        (client([{"dataset": "x", "report_control_block": "y"}]), "intgPd"),
        (client([{"tag_job_todo": "communication_status"}]), "JSON parse failure: Failed to load signal: "),
    ]:
        program = programs.start(NAME, {"devices": [root]} if "enable" in root else root, "-d", "5", ready=False)
        assert program.wait_exit() == 2 and not program.ready_file.exists() and text in program.stdout
        assert ("Exiting with code 2" if root == "{" else "Terminating...") in program.stdout
    assert programs.run(NAME, "-V").stdout == "Version: iec61850-collector v1.0.7\n"


def test_the_examples_work_together(redis, programs):
    MODELS.mkdir(parents=True)
    shutil.copy(EXAMPLES / "iec61850-model.cfg", MODELS)
    redis.store("meter/power", "230.5,1700000000123")
    programs.start("iec61850-publisher", EXAMPLES / "iec61850-publisher.json")
    link = redis.subscribe("relay/link")
    programs.start(NAME, EXAMPLES / "iec61850-collector.json")
    link.until(lambda record: record.value == 1)
    assert redis.wait_record("relay/power", lambda record: "nt" not in record).text == "230.500000,1700000000123,type=float"

    device, answers = redis.subscribe("plant/breaker/rout"), redis.subscribe("relay/breaker/rin")
    redis.publish("relay/breaker/rout", "2,0,cot=6")
    assert device.next().untimed == "2.000000,type=dp"
    redis.pipeline([("PUBLISH", "plant/breaker/rin", f"2,0,cot={cause}") for cause in (7, 10)])
    assert [answers.next().text for _ in range(2)] == ["2.000000,0,cot=7", SUCCEEDED]


def test_recorded_traffic_of_other_software_is_understood(reference_data, programs, tmp_path):
    columns = ["tcp.stream", "tcp.dstport", "tcp.payload", "_ws.col.Info"]
    rows = subprocess.run(["tshark", "-r", reference_data / "captures/iec61850.pcap", "-d", "tcp.port==10102-10110,tpkt",
                           "-Y", "tcp.len > 0", "-T", "fields", *(f"-e{column}" for column in columns)],
                          capture_output=True, text=True, check=True).stdout.splitlines()
    rows = [row.split("\t") for row in rows]
    packets = tmp_path / "packets"
    packets.write_text("".join(f"{stream} {int(int(port) <= 10110)} {data}\n" for stream, port, data, _ in rows))
    replay = programs.run("iec61850-replay", stdin=packets.open())
    assert replay.status == 0, replay.stderr
    assert int(replay.stdout) == sum("confirmed-" in row[3] for row in rows) > 100
