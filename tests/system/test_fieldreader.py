"""fieldreader's start and stop, its scheduler and commands, and the handlers for the gateway and the modem."""

import math
import os
import re
import shutil
import signal
import subprocess
from pathlib import Path

import pytest

from support import EXAMPLES, wait_for
from support.fieldreader import command, config, device, good_value, job, status_job, tag, wait_error
from support.modbus_slave import ModbusSlave
from support.redis import Record

GATEWAY, MODEM = 13, 16
GPIO = Path("/sys/class/gpio/gpio17/value")
SIGNAL_QUALITY = b"AT+CSQ\r\r\n+CSQ: 17,99\r\n\r\nOK\r\n"


def gateway(*jobs, **options):
    return device(GATEWAY, list(jobs), **options)


def relay(**keys):
    return job("gpio", tag("relay", "17", **keys), name="gpio")


def modem(line, *jobs, **options):
    return device(MODEM, list(jobs), alias="modem", device=line.path, baudrate=9600, **options)


def with_cause(messages, cause):
    records = (Record.parse(text) for _, text in messages)
    return [record for record in records if record.attributes.get("cot") == cause]


def test_the_example(redis, programs, board):
    board.write("/run/board/temp", "21.5\n")
    ModbusSlave().listen().holding[:2] = [0x8000, 0x4366]
    temperature = redis.subscribe("tag/gw/temp/out")
    program = programs.start("fieldreader", EXAMPLES / "fieldreader.json", "-d", 7, "-j", "-t", "-p", "any")

    assert [Record.parse(text).untimed for _, text in temperature.drain()[:2]] == ["nan,nt", "21.500000"]
    assert redis("LLEN", "tag/gw/temp/out") == 1
    assert redis.newest("job/gw/board").untimed == "1.000000"
    redis.wait_record("tag/meter/voltage/out", lambda record: record.value == 230.5)
    redis.wait_record("job/meter/status", lambda record: record.text == "0.000000,0")
    assert "[JOB] Gateway: board - REQ: board RES: temp = 21.500000 " in program.stdout
    assert "[TAG] 21.500      " in program.stdout

    os.remove("/run/board/temp")
    assert temperature.until(lambda record: "nt" in record)["ERROR"] == "Could not read file: /run/board/temp"
    assert program.stop() == signal.SIGTERM
    assert not program.ready_file.exists()


@pytest.mark.parametrize("model, status, said", [
    ("{broken", 1, "Configuration loading failed, exiting."),
    (config({"enable": True, "alias": "a", "protocol": 13}), 1, "No such node (name)"),
    (config(), 0, "Exit..."),
    (config(device(7, [])), 0, "Device dev uses unknown protocol (ID = 7), skipping."),
    (config(device(1, [], id=1)), 0, "Error initializing device dev: Property DEVICE is required"),
])
def test_ends_when_there_is_nothing_to_poll(redis, programs, model, status, said):
    program = programs.start("fieldreader", model, "-d", 7, ready=False)
    assert program.wait_exit() == status
    assert said in program.stdout
    assert program.ready_file.exists() == (status == 0)


def test_needs_redis(programs):
    program = programs.start("fieldreader", config(gateway()), ready=False)
    assert program.wait_exit() == 1
    assert "Failed to start Redis connection! Exit..." in program.stderr


def test_a_port_that_cannot_start_ends_the_program_with_1(redis, programs, board):
    # The check at start passes, but a port cannot publish its first records.
    redis("ACL", "SETUSER", "default", "-publish")
    program = programs.start("fieldreader", config(gateway(relay())), "-d", 3, ready=False)
    assert program.wait_exit() == 1
    assert "Unexpected error: " in program.stdout
    assert not program.ready_file.exists()


def test_values_flow_when_the_status_cannot_be_written(redis, programs, board):
    redis("CONFIG", "SET", "port", 0)
    board.write(GPIO, 1)
    programs.start("fieldreader", config(gateway(relay(), status_job())))
    assert good_value(redis, "relay") == 1
    assert "nt" in redis.newest("t/status")


@pytest.mark.parametrize("burst", [False, True])
def test_jobs_are_spread_over_the_scan_period_unless_in_burst_mode(redis, programs, board, burst):
    board.write("/etc/fieldreader.conf", f"burst_mode={int(burst)}\n")
    jobs = [job("smsstat", name=f"n{n}") for n in range(4)]
    # In burst mode a job that waited for its slot would never be seen. Only the first alias sets the timing.
    first = gateway(*jobs[:2], alias="a", scan_rate_ms=4_000_000 if burst else 1200, poll_delay_ms=50)
    results = redis.subscribe("j/*")
    programs.start("fieldreader", config(gateway(*jobs[2:], alias="b", scan_rate_ms=1), first))

    began = [results.next() for _ in jobs][-1].time
    messages = [results.next_message() for _ in jobs]
    assert [channel for channel, _ in messages] == ["j/n0", "j/n1", "j/n2", "j/n3"]
    for n, (_, text) in enumerate(messages):
        assert Record.parse(text).time - began >= n * (50 if burst else 300) - 1


def test_each_of_a_burst_of_commands_is_answered_once_and_in_order(redis, programs, board):
    board.write(GPIO, 0)
    program = programs.start("fieldreader", config(gateway(relay(pulse_short_time_ms=10))), "-d", 6)
    texts = {n: f"{n % 2},{n}" for n in range(1, 52)}
    good = {3: "1,3,qu=1", 4: "0,4,qu=3"}
    bad = {10: "1,10,qu=x", 11: "nan,11", 12: "1,12,qu=2", 13: "1,13,qu=5", 14: "nan,14,qu=1", 15: "-1,15,qu=1",
           16: "1,16,nt", 17: "1,17,qu=07"}
    texts |= good | bad | {20: "1,20,se"}
    feedback = redis.subscribe("t/relay")
    redis.pipeline([("PUBLISH", "t/relay/in", text) for text in texts.values()])

    messages = []
    wait_for(lambda: messages.extend(feedback.drain()) or any(r.time == 51 for r in with_cause(messages, "10")))
    assert [record.time for record in with_cause(messages, "7")] == list(texts)
    assert [(r.time, "cotn" in r) for r in with_cause(messages, "10")] == [(n, n in bad) for n in texts if n != 20]
    assert GPIO.read_text() == "1"
    assert "cot" not in redis.newest("t/relay")
    assert "Invalid command specifier: 7\n" in program.stdout and "Invalid command specifier: x\n" in program.stdout


def test_a_command_with_a_select_time_needs_its_select(redis, programs, board):
    board.write(GPIO, 0)
    programs.start("fieldreader", config(gateway(relay(select_ms=60000))))
    answers = redis.subscribe("t/relay/in/rin")
    redis.publish("t/relay/in", "1,1")
    assert "cotn" in answers.next()
    redis.publish("t/relay/in", "1,0,se")
    answers.next()
    assert command(redis, "relay", 1) and GPIO.read_text() == "1"


def test_a_stop_finishes_the_pulse_and_refuses_the_commands_behind_it(redis, programs, board):
    board.write(GPIO, 0)
    program = programs.start("fieldreader", config(gateway(relay(pulse_long_time_ms=2000), job_input_topic="raw")))
    feedback, answers = redis.subscribe("t/relay"), redis.subscribe("raw/rin")
    # In one transaction, so that all are in the queue before the first is carried out.
    redis.pipeline([("MULTI",), ("PUBLISH", "t/relay/in", "1,1,qu=2"), ("PUBLISH", "t/relay/in", "1,2"),
                    ("PUBLISH", "raw", "0,3,payload=gpio|17|1"), ("EXEC",)])
    wait_for(lambda: GPIO.read_text() == "1", "the pulse")

    assert program.stop(signal.SIGINT) == signal.SIGINT
    assert GPIO.read_text() == "0"
    assert [(r.time, "cotn" in r) for r in with_cause(feedback.drain(), "10")] == [(1, False), (2, True)]
    refused = answers.next()
    assert (refused.time, refused["error"], "cotn" in refused) == (3, "Not performed: the program stopped", True)


def test_a_raw_request_reaches_the_device(redis, programs, board):
    board.write(GPIO, 0)
    answers = redis.subscribe("raw/rin")
    programs.start("fieldreader", config(gateway(job_input_topic="raw")))
    # The gateway has no job "gpio", so reading by it finds nothing and has no reason of its own.
    for text in ("0,1", "0,2,payload=bogus", "0,3,payload=gpio|x|1", "0,4,payload=gpio", "0,5,payload=gpio|17|1"):
        redis.publish("raw", text)
    wait_for(lambda: GPIO.read_text() == "1", "the output")
    # Each failure with its own reason, not the one before it.
    refused = [answers.next() for _ in range(4)]
    assert [(r.time, r["error"], "cotn" in r) for r in refused] == [
        (1, "Payload is empty", True), (2, "Unknown job type", True), (3, "stoi", True),
        (4, "Failed to execute command", True)]
    done = answers.next()
    assert (done.time, done.value, "cotn" in done) == (5, 1, False)


@pytest.mark.parametrize("during_a_read", [False, True])
def test_never_runs_on_deaf_after_a_redis_restart(redis, programs, board, serial_port, during_a_read):
    board.write(GPIO, 0)
    devices = [gateway(relay(), device="/a")]
    if during_a_read:
        devices.append(modem(serial_port(), job("AT"), timeout_ms=500, scan_rate_ms=0))
    program = programs.start("fieldreader", config(*devices))
    redis.restart()

    wait_for(lambda: not program.running or redis("PUBSUB", "NUMSUB", "t/relay/in")[1], "an exit or a subscriber")
    if program.running:
        redis.publish("t/relay/in", "1,1")
        wait_for(lambda: not program.running or GPIO.read_text() == "1", "the command")
    assert program.running or (program.status == 1 and program.ready_file.exists())


def test_reads_the_gateways_own_state(redis, programs, board):
    files = {GPIO: "1\n", "/sys/class/gpio/gpio18/value": "1\n", "/sys/class/leds/run/brightness": "51\n",
             "/run/board/cpu-usage": "idle 3 92.5\n", "/run/board/gsm-sigquality": 1, "/run/board/empty": "",
             "/run/board/gsm-signal-quality-num": " -71 dBm", "/run/board/internet-status": 1,
             "/var/spool/sms/counters/call-counter": "4.9", "/sys/class/net/wwan0/x": "", "/sys/class/net/wwan-gsm/x": ""}
    for path, content in files.items():
        board.write(path, content)
    vnstat = board.tool("/usr/bin/vnstat", output="totalrx;1234\ntotalrxk;500\ntotaltx;7\ntotaltxk;0\n")
    os.symlink(shutil.which("sleep"), "/tmp/iec104-publisher")
    subprocess.Popen(["/tmp/iec104-publisher", "600"])

    expected = {
        "gpio": {"17": "1.000000,type=sp", "!18": "0.000000,type=sp", "19": "nan,ERROR=No such GPIO,nt"},
        "led": {"run": "0.200000", "!run": "0.800000", "gone": "nan,ERROR=No such LED,nt"},
        "board": {"cpu-usage": "7.500000", "gsm-sigquality": "-71.000000", "internet-status": "1.000000",
                  "empty": "0.000000", "missing": "nan,ERROR=Not available,nt"},
        "smsstat": {"call": "4.000000", "sent": "0.000000", "calls": "nan,ERROR=Invalid tag job: calls,nt"},
        "netstat|gsm": {"RX": "1234.500000", "TX": "7.000000"},
        "netstat|../x": {"any": "nan,ERROR=Not available,nt"},
        "gpio|17": {"other": "nan,ERROR=Unknown job type,nt"},
        "process": {"iec104-publisher": "1.000000", "iec104": "0.000000"},
    }
    jobs = [job(todo, *(tag(name, name) for name in tags), retry_counter=0) for todo, tags in expected.items()]
    program = programs.start("fieldreader", config(gateway(*jobs)), "-d", 7, "-j")

    good_value(redis, "iec104")
    for tags in expected.values():
        assert {name: redis.newest(f"t/{name}").untimed for name in tags} == tags
    assert vnstat.calls[:2] == [["-u", "-i", "wwan-gsm"], ["--dumpdb", "-i", "wwan-gsm"]]
    assert not any("../x" in call for call in vnstat.calls)
    # A traffic job that fails leaves the totals of the one before.
    program.wait_output("REQ: netstat|../x RES: RX: 1234.500000 MiB, TX: 7.000000 MiB")


def test_switches_the_gateways_outputs(redis, programs, board):
    led = board.write("/sys/class/leds/run/brightness", 0)
    board.write(GPIO, 0)
    jobs = [job("gpio", tag("plain", "17"), tag("inverted", "!17"), tag("missing", "19")),
            job("led", tag("led", "run"), tag("dark", "!run")), job("board", tag("file", "temp"))]
    programs.start("fieldreader", config(gateway(*jobs)))

    for name, value, path, content in [("plain", 3, GPIO, "1"), ("plain", 0.9, GPIO, "0"), ("inverted", 0, GPIO, "1"),
                                       ("led", 1, led, "255"), ("dark", 1, led, "0")]:
        assert command(redis, name, value) and path.read_text() == content
    assert not command(redis, "missing", 1)
    assert not command(redis, "file", 1)


def test_a_modem_that_falls_silent_and_comes_back(redis, programs, board, serial_port):
    line = serial_port()
    tags = [tag("rssi", "CSV|0"), tag("ber", "CSV|1"), tag("first", "NUM"), tag("third", "CSV|2"), tag("odd", "NUMX")]
    polled = modem(line, job("AT+CSQ", *tags, name="csq"), status_job(), timeout_ms=1500, scan_rate_ms=0)
    status, polls, other_port = redis.subscribe("t/status"), redis.subscribe("j/csq"), redis.subscribe("j/sms")
    programs.start("fieldreader", config(polled, gateway(job("smsstat", name="sms"), device="/a")), ready=False)

    def poll(*answers):
        """Plays the modem for one poll that takes so many tries, and tells whether the poll succeeded."""
        for answer in answers:
            line.expect(b"AT+CSQ\r")
            line.write(answer)
        return "nt" not in polls.next()

    polls.next()
    assert poll(SIGNAL_QUALITY)
    assert [redis.newest(f"t/{t['name']}").untimed for t in tags] == [
        "17.000000", "99.000000", "17.000000", "nan,ERROR=CSV offset is too high,nt", "nan,ERROR=Unknown tag type,nt"]

    other_port.drain()
    assert not poll(b"", b"\r\nOK\r\n", b"\r\n+CME ERROR: 10\r\n")
    assert other_port.drain()
    wait_error(redis, "rssi", "Invalid response")
    assert not poll(b"\r\nERROR\r\n")
    assert poll(SIGNAL_QUALITY) and poll(SIGNAL_QUALITY)
    assert [Record.parse(text).untimed for _, text in status.drain()] == [
        "nan,nt", "1.000000,cot=3,type=dp", "2.000000,cot=3,type=dp", "1.000000,cot=3,type=dp"]


@pytest.mark.parametrize("payload", [
    'AT+CMGS="+19005550199"\rPAY ME\x1a',  # a whole message submitted
    "ATD112;\r\nAT+CFUN=0",                  # a call, then the radio off
    "AT+CMGS=1\x1b", "AT\x00+CFUN=0", "ATD112;\x08\x08\x08\x08\x08\x08\x08AT",
])
def test_a_raw_request_to_the_modem_is_one_line(redis, programs, serial_port, payload):
    line = serial_port()
    answers = redis.subscribe("raw/rin")
    # The modem's own poll is not answered, and goes on all the time.
    program = programs.start("fieldreader",
                             config(modem(line, job("AT"), timeout_ms=100, scan_rate_ms=0, job_input_topic="raw")), "-d", 6, "-j")
    redis.publish("raw", f"0,1,payload={payload}")
    refused = answers.next()
    assert refused.time == 1 and math.isnan(refused.value) and refused["cot"] == "10" and "cotn" in refused
    assert refused["error"] == "A request is one line of printable characters"
    # Its log line is one line too, with the control characters written out.
    output = re.sub(r"\x1b\[[0-9;]*m", "", program.wait_output("Performing job: ").stdout)
    logged = output.partition("Performing job: ")[2].partition("\n")[0]
    assert logged.endswith(payload[-1] if payload[-1].isprintable() else f"\\x{ord(payload[-1]):02X}")
    assert not any(not c.isprintable() for c in logged)

    redis.publish("raw", "0,2,payload=AT+CSQ")
    assert line.read_until(b"AT+CSQ\r").replace(b"AT\r", b"") == b"AT+CSQ\r"
    line.write(SIGNAL_QUALITY[7:])
    assert answers.next().untimed == "1.000000,cot=10,payload=+CSQ: 17\t99"


def test_a_stop_does_not_wait_for_a_silent_device(redis, programs, serial_port):
    line = serial_port()
    silent = modem(line, job("AT", tag("x", "NUM")), timeout_ms=600_000)
    program = programs.start("fieldreader", config(silent), ready=False)
    line.expect(b"AT\r")
    assert program.stop() == signal.SIGTERM
    assert redis.newest("t/x").untimed == "nan,nt" and not program.ready_file.exists()
