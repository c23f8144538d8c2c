import json
import time
from pathlib import Path

import pytest

from support import EXAMPLES
from support.dlms_meter import DlmsMeter
from support.fieldreader import config, device, good_value, job, status_job, tag
from support.redis import Record

REGISTERS = {
    "1.0.1.8.0.255": ("15 000000000001E240", "0202 0FFD 161E"),  # 123456, scaler -3
    "1.0.16.7.0.255": ("10 FF7E", "0202 0F01 161B"),             # -130, scaler 1; its bytes hold the HDLC flag
    "1.0.0.0.0.255": ("09 01 12", "0202 0F00 16FF"),             # an octet string
}
TAGS = {"text": "1.0.0.0.0.255", "absent": "1.0.9.9.9.255", "energy": "1.0.1.8.0.255", "raw": "1.0.1.8.0.255:2",
        "power": "1.0.16.7.0.255"}
TCP = {"host": "127.0.0.1", "port": 4059}


def start(programs, tags=("energy",), **options):
    jobs = [job("read", *(tag(name, TAGS[name]) for name in tags)), status_job()]
    return programs.start("fieldreader", config(device(48, jobs, slave_address=1, **options)), "-d", 7, "--raw")


@pytest.mark.parametrize("referencing", ["LN", "SN"])
@pytest.mark.parametrize("line", ["serial", "tcp", "wrapper"])
def test_registers_are_read_and_the_password_is_not_shown(redis, programs, serial_port, line, referencing):
    meter = DlmsMeter(REGISTERS, wrapper=line == "wrapper", password=b"hunter22", echo=line == "serial")
    if line == "serial":
        meter.serve(port := serial_port())
        options = {"device": port.path}
    else:
        meter.listen()
        options = TCP | {"mode": "DLMS-WRAPPER" if line == "wrapper" else "DLMS-HDLC"}
    program = start(programs, TAGS, type=referencing, auth="Low", password="hunter22", **options)

    assert [good_value(redis, name) for name in ("energy", "raw", "power")] == [123.456, 123456, -1300]
    assert "nt" in redis.wait_record("t/text") and "nt" in redis.wait_record("t/absent")
    assert "DLMS Frame Sent" in program.stdout and "** " in program.stdout
    assert not any(piece in program.stdout for piece in ("hunter", "68 75", "6E 74 65", "72 32 32"))
    tracker = json.loads(next(Path("/tmp/protocol_connections").glob("DLMS-*")).read_text())
    assert list(tracker["hosts"].values()) == ["true"]


def test_a_long_object_list_comes_in_blocks_and_is_read_once(redis, programs):
    # A meter that blocks at a PDU of 256 bytes: its 43 objects take four blocks.
    meter = DlmsMeter(REGISTERS, block_size=240, pdu=256, data_objects=40).listen()
    program = start(programs, ("energy", "power"), type="SN", **TCP)
    assert [good_value(redis, name) for name in ("energy", "power")] == [123.456, -1300]
    jobs = redis.subscribe("j/job")
    assert all("nt" not in jobs.next() for _ in range(2))
    assert meter.associations == 1 and "Failed to get association view" not in program.stdout


@pytest.mark.parametrize("auth, referencing", [("HighMd5", "LN"), ("HighSha1", "SN"), ("HighSha256", "LN")])
def test_high_level_authentication(redis, programs, auth, referencing):
    meter = DlmsMeter(REGISTERS, password=b"secret").listen()
    start(programs, type=referencing, auth=auth, password="secret", **TCP)
    assert good_value(redis, "energy") == 123.456
    assert meter.associations == 1


@pytest.mark.parametrize("auth, password, message", [
    ("Low", "wrong", "AARQRequest failed: Authentication failure."),
    ("HighMd5", "secret", "Authentication failed: ( 279 )"),  # it is the meter's proof that is wrong
    ("HighEcdsa", "secret", "AARQRequest failed: Invalid parameter."),
    ("none", "secret", "Failed to create DLMS client object"),
])
def test_no_value_without_authentication(redis, programs, auth, password, message):
    DlmsMeter(REGISTERS, password=b"secret").listen().forge_proof = True
    start(programs, type="LN", auth=auth, password=password, **TCP).wait_output(message)
    redis.wait_record("t/status", lambda record: record.value == 2)
    assert "nt" in redis.wait_record("t/energy")


def test_a_silent_meter_does_not_look_alive(redis, programs, serial_port):
    meter = DlmsMeter(REGISTERS).serve(port := serial_port())
    program = start(programs, device=port.path, timeout_ms=200)
    good_value(redis, "energy")
    jobs = redis.subscribe("j/job")
    meter.silent = True
    silenced_at = time.time() * 1000
    # The first job to meet the silence loses its association on the only tag, and is no readout either.
    assert "nt" in jobs.until(lambda record: record.time >= silenced_at)
    redis.wait_record("t/status", lambda record: record.value == 2)
    records = redis.subscribe("t/energy", "t/status")
    program.wait_output("Opened serial connection", program.stdout.count("Opened serial connection") + 1)
    assert all("nt" in records.next() for _ in range(2))
    meter.silent = False
    assert good_value(redis, "energy") == 123.456


def test_mode_e_opens_the_line(redis, programs, serial_port):
    port = serial_port()
    jobs = [job("read", tag("energy", TAGS["energy"]))]
    programs.start("fieldreader", config(device(48, jobs, slave_address=1, device=port.path, mode="IEC", timeout_ms=2000)),
                   "-d", 7, ready=False)
    port.expect(b"/?!\r\n")
    port.write(b"/?!\r\n/ABC5\\2meter\r\n")
    port.expect("06 32 35 32 0D 0A")
    DlmsMeter(REGISTERS).serve(port)
    assert good_value(redis, "energy") == 123.456


# Objects that are no register: their attributes mean other things, and some have more of them.
OTHER_OBJECTS = {
    "1.0.99.1.0.255": (7, "01 00", "01 00", "06 00000384", "11 00", "12 0000", "06 0000002A", "06 00000100"),
    "0.0.1.0.0.255": (8, "09 0C 07E9010103000000FF800000", "10 FF88"),
    "1.0.31.4.0.255": (5, "06 00000010", "06 000004D2", "0202 0FFF 1621"),
}


def test_objects_of_other_classes_keep_their_class(redis, programs):
    # Entries in use of a profile, the clock's time zone, a demand register's last average (its scaler is attribute 4).
    names = {"entries": "1.0.99.1.0.255:7", "zone": "0.0.1.0.0.255:3", "average": "1.0.31.4.0.255:3"}
    meter = DlmsMeter(REGISTERS, objects=OTHER_OBJECTS).listen()
    jobs = [job("read", *(tag(name, text) for name, text in names.items()))]
    programs.start("fieldreader", config(device(48, jobs, slave_address=1, type="SN", **TCP)), "-d", 7)
    expected = {"t/entries": 42, "t/zone": -120, "t/average": 1234}
    records = redis.subscribe(*expected)
    # Three polls each, past the first, which finds the short names in the object list.
    for _ in range(3 * len(expected)):
        topic, text = records.next_message()
        record = Record.parse(text)
        assert "nt" not in record and record.value == expected[topic], (topic, text)
    assert meter.associations == 1


@pytest.mark.parametrize("lists", [False, True])
def test_a_complete_readout_is_saved_and_used_again(programs, tmp_path, lists):
    # With lists, the scalers of all registers are read at once, and their results come in blocks.
    meter = DlmsMeter(REGISTERS, wrapper=True, lists=lists).listen()
    for _ in range(2):
        run = programs.run("dlms-readout", 4059, "wrapper", "SN", tmp_path / "objects.xml")
        assert run.status == 0 and "1.0.16.7.0.255 -130 10\n" in run.stdout
        assert "Failed to read register" not in run.stdout + run.stderr
        meter.by_short_name.pop(0xFA08, None)


def test_the_example_reads_its_meter(redis, programs):
    DlmsMeter(REGISTERS, wrapper=True).listen()
    programs.start("fieldreader", EXAMPLES / "fieldreader-meters.json")
    assert redis.wait_record("tag/feeder/energy/out", lambda record: "nt" not in record).value == 123.456
