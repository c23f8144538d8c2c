"""system-probe, sms-notifier and event-journal."""

import json
import os
import shutil
import signal
import subprocess
import time
from pathlib import Path

import pytest

from support import EXAMPLES, wait_for

RELAY = Path("/sys/class/leds/qimbox:relay/brightness")
JOURNAL = Path("/root/device_events")


def start_example(programs, redis, name, last_channel, **options):
    daemon = programs.start(name, EXAMPLES / f"{name}.json", "-d", 7, ready=None, **options)
    redis.wait_subscribed(last_channel)
    return daemon


@pytest.mark.parametrize("name, version, channel", [
    ("system-probe", "System-Probe v1.0.2", "tag/transformer/temperature/out"),
    ("sms-notifier", "SMS-notifier v1.0.1", "sms/switch/cmd"),
    ("event-journal", "EventJournal v1.1.0", "tag/scada/q1/rin"),
])
def test_the_common_frame(redis, programs, board, name, version, channel):
    board.write(RELAY, 0)
    assert programs.run(name, "-V").stdout == f"Version: {version}\n"
    assert programs.run(name, "-c", "").stdout.startswith(".json config file required\nAllowed options:")
    assert programs.run(name, "-R", "x").stdout.startswith("Config error: ")
    assert programs.start(name, "{", ready=None).wait_exit() == 1

    daemon = start_example(programs, redis, name, channel)
    assert daemon.stop() == 0 and "Exiting..." in daemon.stdout
    wait_for(lambda: redis("PUBSUB", "NUMSUB", channel)[1] == 0)
    daemon = start_example(programs, redis, name, channel)
    redis.stop()
    assert daemon.wait_exit() == 1
    assert programs.start(name, EXAMPLES / f"{name}.json", ready=None).wait_exit() == 1


@pytest.mark.parametrize("name", ["sms-notifier", "event-journal"])
def test_a_configuration_without_signals_is_reported(redis, programs, name):
    daemon = programs.start(name, {"devices": 3, "signals": 3}, "-d", 4, ready=None)
    daemon.wait_output("No signals configured")
    assert daemon.stop() == 0


def start_probe(programs, signals, **more):
    """Each (job, tag) publishes on the channel "<job> <tag>" and listens on "in"."""
    signals = [{"signal_alias": tag, "enable": 1, "job_todo": job, "tag_job_todo": tag, "input_topic": "in",
                "output_topic": f"{job} {tag}", **more} for job, tag in signals]
    devices = [{"device_alias": "empty", "enable": 1, "scan_rate_ms": 1},
               {"device_alias": "negative", "enable": 1, "scan_rate_ms": -5, "signals": signals},
               {"device_alias": "d", "enable": 1, "scan_rate_ms": 50, "signals": signals}]
    return programs.start("system-probe", {"devices": devices}, "-d", 7, ready=None)


def test_the_probe_publishes_what_it_can_read(redis, programs, board):
    files = {"cpu-usage": "idle 97", "ram-usage": "41.5 %", "uuid": "0000000000ff", "fw-version": "2.16.11",
             "hw-info": "rev 1.3", "modem-type": "DUAL_SIM", "modem-imei": "490154203237518", "sim-status": "pin required",
             "gsm-imsi": "none", "gsm-signal-quality-num": "-71", "active-sim": "2"}
    for name, text in files.items():
        board.write(f"/var/run/board/{name}", text + "\nsecond line\n")
    board.write("/sys/class/gpio/gpio11/value", "1\n")
    board.write("/sys/class/leds/qimbox:red:fault/brightness", "40\n")
    for interface in ("wwan0", "eth0", "eth1"):
        os.makedirs(f"/sys/class/net/{interface}")
    vnstat = board.tool("/usr/bin/vnstat", output="totaltx;1234\ntotaltxk;567\n")
    expected = {
        ("board", "cpu-usage"): 3, ("BOARD", "RAM-USAGE"): 41.5, ("BOARD", "MAC-ADDRESS"): 255,
        ("BOARD", "FW-VERSION"): 2.1611, ("BOARD", "HW-VERSION"): 1.3, ("BOARD", "MODEM-TYPE"): 2,
        ("BOARD", "MODEM-IMEI"): 490154203237518, ("GSM", "SIM-STATUS"): 3, ("GSM", "SIGNAL-QUALITY"): -71,
        ("GSM", "ACTIVE-SIM"): 2, ("DATE", "YEAR"): time.gmtime().tm_year, ("GPIO", "digital-input"): 1,
        ("LED", "RED-FAULT"): 1, ("NETSTAT|GSM", "TX"): 1234.567, ("NETSTAT|ETH1", "TX"): 1234.567,
        ("PROCESS", "REDIS"): 1, ("PROCESS", "name"): 0, ("PROCESS", ""): 0,
    }
    faults = {
        ("GSM", "RAT-NUMBER"): "Cannot open file: /var/run/board/gsm-current-rat-num",
        ("GSM", "IMSI-NUMBER"): "gsm-imsi: none. Cannot convert to double", ("DATE", "year"): "Unknown tag_job_todo year",
        ("netstat|eth0", "TX"): "Unknown job_todo: netstat|eth0", ("NETSTAT|../x", "TX"): "Unknown interface ../x",
        ("NETSTAT|br-lan:1", "RX"): "has no totalrx", ("LED", "RELAY"): "Unknown tag_job_todo RELAY",
    }
    records = redis.subscribe("*")
    probe = start_probe(programs, [*faults, *expected]).wait_output("Jobs completed", count=2)

    assert {tuple(channel.split(" ")): float(text.split(",")[0]) for channel, text in records.drain()} == expected
    assert [fault for fault in faults.values() if fault not in probe.stdout] == []
    assert "Device empty was not initialized: No signals configured" in probe.stdout
    assert "Device negative was not initialized: scan_rate_ms out of range: -5" in probe.stdout
    assert {call[2] for call in vnstat.calls} == {"wwan0", "eth0", "br-lan:1"}
    assert redis("KEYS", "*") == [] and redis("PUBSUB", "NUMSUB", "in")[1] == 1


def test_the_probe_finds_a_process_whose_name_the_kernel_cuts(redis, programs):
    records = redis.subscribe("PROCESS *")
    start_probe(programs, [("PROCESS", "iec104-collector")])
    assert records.next().value == 0
    os.symlink(shutil.which("sleep"), "iec104-collector")
    process = subprocess.Popen(["./iec104-collector", "600"])
    records.until(lambda record: record.value == 1)
    process.kill()
    process.wait()
    records.until(lambda record: record.value == 0)


def test_the_relay_follows_its_trigger_and_nothing_else(redis, programs, board):
    led, line = board.write("/sys/class/leds/qimbox:red:fault/brightness", 0), board.write("/sys/class/gpio/gpio11/value", 0)
    board.write(RELAY, 0)
    probe = start_probe(programs, [("GPIO", "DIGITAL-INPUT"), ("GPIO", "relay"), ("LED", "RED-FAULT")])
    probe.wait_output("Jobs completed")
    steps = [("nan,0,nt", "0", "255"), ("2,0", "255", "255"), ("nan,0", "255", "255"), ("0,0", "0", "0")]
    for count, (text, relay_level, led_level) in enumerate(steps, 1):
        redis.publish("in", "junk")
        redis.publish("in", text)
        probe.wait_output("fault/brightness was set", count)
        assert (RELAY.read_text(), led.read_text(), line.read_text()) == (relay_level, led_level, "0")

    shutil.rmtree(RELAY.parent)
    redis.publish("in", "1,0")
    probe.wait_output("fault/brightness was set", len(steps) + 1)
    assert f"System-probe: Cannot open file: {RELAY}" in probe.stdout


def test_the_probe_example(redis, programs, board):
    board.write(RELAY, 0)
    uptime, relay = redis.subscribe("tag/gateway/uptime/out"), redis.subscribe("tag/gateway/relay/out")
    start_example(programs, redis, "system-probe", "tag/transformer/temperature/out")
    for temperature, state in (("80", 1), ("nan", 0)):
        redis.publish("tag/transformer/temperature/out", temperature)
        relay.until(lambda record: record.value == state)
    assert uptime.next().value > 0


def switch_sms(redis, answers, value):
    """Also tells that every earlier message has been handled."""
    redis.publish("sms/switch/cmd", f"{value},5,ioa=9")
    assert [answers.next().untimed for _ in range(2)] == [f"{value}.000000,cot={cot},ioa=9" for cot in (7, 10)]


def test_an_sms_goes_out_on_each_edge_with_three_tries_a_number(redis, programs, board):
    tool = board.tool("/usr/bin/sms-dispatch", '[ "$2" != +15550100 ]')
    config = json.loads((EXAMPLES / "sms-notifier.json").read_text())
    signals = config["devices"][0]["signals"]
    signals[0]["tag_job_todo"] = text = "Door '$(id)'; \"open\""
    signals[0]["job_todo"] = " Send-SMS "
    signals += [signals[0] | {"trigger": "x"}, signals[0] | {"job_todo": "call"}]
    config["devices"].insert(0, {"enable": 1})
    answers, notifier = redis.subscribe("sms/switch"), programs.start("sms-notifier", config, "-d", 6, ready=None)
    redis.wait_subscribed("sms/switch/cmd")

    for value in (0, 1, "junk", 1, 0, 1):
        redis.publish("tag/io/door/out", value)
    switch_sms(redis, answers, 1)
    assert tool.calls == 2 * (3 * [["-n", "+15550100", "-t", text]] + [["-n", "+15550101", "-t", text]])
    for line in ("SMS was not sent to +15550100 after 3 retries! (sms-dispatch ended with status 1)",
                 "Failed to send SMS to +15550100. Retrying... (sms-dispatch ended with status 1)",
                 "Unable to create signal door: Unrecognized Job ToDo call", "Failed to parse trigger expression x"):
        assert line in notifier.stdout


def test_what_reaches_the_sms_tool_is_whole_and_only_a_number_is_taken_for_one(redis, programs, board):
    tool = board.tool("/usr/bin/sms-dispatch")
    config = json.loads((EXAMPLES / "sms-notifier.json").read_text())
    device = config["devices"][0]
    device["host"] = ["+15550100", "-t", "+1555\r\nATD112;", "+1555\0AT+CMGD=1,4", "+", "15550102", "+15550101"]
    door = device["signals"][0]
    device["signals"] += [door | {"alias": "cut", "tag_job_todo": "Door\0AT+CMGD=1,4"},
                          door | {"alias": "nul topic", "input_topic": "tag/io/door/out\0x"}]
    answers, notifier = redis.subscribe("sms/switch"), programs.start("sms-notifier", config, "-d", 6, ready=None)
    redis.wait_subscribed("sms/switch/cmd")

    redis.publish("tag/io/door/out", 1)
    switch_sms(redis, answers, 1)
    text = door["tag_job_todo"]
    assert tool.calls == [["-n", "+15550100", "-t", text], ["-n", "+15550101", "-t", text]]
    for number in ("-t", "+1555\\x0D\\x0AATD112;", "+1555\\x00AT+CMGD=1,4", "+", "15550102"):
        assert f'Unable to use the number "{number}" of host: a phone number is + and digits' in notifier.stdout
    for alias, key in (("cut", "tag_job_todo"), ("nul topic", "input_topic")):
        assert f"Unable to create signal {alias}: {key} holds a NUL" in notifier.stdout


def test_a_failed_dispatch_names_its_cause(redis, programs, board):
    tool = board.tool("/usr/bin/sms-dispatch")
    config = json.loads((EXAMPLES / "sms-notifier.json").read_text())
    config["devices"][0]["signals"][0]["tag_job_todo"] = "x" * 200_000  # more than one argument may hold
    notifier = programs.start("sms-notifier", config, "-d", 6, ready=None)
    redis.wait_subscribed("sms/switch/cmd")
    redis.publish("tag/io/door/out", 1)
    notifier.wait_output("SMS was not sent to +15550101 after 3 retries! (Argument list too long)")
    assert notifier.stdout.count("Retrying... (Argument list too long)") == 6 and not tool.calls


def test_the_sms_switch_silences_the_alarms_and_survives_a_restart(redis, programs, board):
    tool, answers, status = board.tool("/usr/bin/sms-dispatch"), redis.subscribe("sms/switch"), redis.subscribe("sms/status")
    redis("LPUSH", "sms/switch", "junk")
    notifier = start_example(programs, redis, "sms-notifier", "sms/switch/cmd")
    switch_sms(redis, answers, 0)
    switch_sms(redis, answers, 0)
    assert [text[0] for _, text in status.drain()] == ["1", "0"]
    notifier.stop()

    start_example(programs, redis, "sms-notifier", "sms/switch/cmd")
    assert status.next().value == 0
    redis.publish("tag/io/door/out", 1)
    switch_sms(redis, answers, 1)
    redis.publish("tag/io/door/out", 1)
    switch_sms(redis, answers, 1)
    assert tool.calls == [] and redis.newest("sms/switch").value == 1


def journal(count):
    return wait_for(lambda: JOURNAL.is_file() and len(lines := JOURNAL.read_text().splitlines()) >= count and lines)


def test_the_journal_has_a_line_for_each_change(redis, programs, board):
    board.write(JOURNAL, "earlier\n")
    start_example(programs, redis, "event-journal", "tag/scada/q1/rin", env={"TZ": "EET-2"})
    for value in (5, 5, "junk", 6, "nan", "-nan"):
        redis.publish("tag/io/door/out", f"{value},1700000000007")
    for channel in ("tag/scada/q1/rout", "tag/scada/q1/rin", "tag/meter/tariff/out"):
        redis.publish(channel, "1,0")
    assert journal(7) == [
        "earlier",
        *[f"io;door;Cabinet door;Wed 2023-11-15 00:13:20:7;{value};-" for value in ("5.000000", "6.000000", "nan")],
        *[f"scada;q1;Breaker Q1;Thu 1970-01-01 02:00:00:0;1.000000;{mark}" for mark in "CM"],
        "meter;tariff;Tariff;Thu 1970-01-01 02:00:00:0;1.000000;M",
    ]


def test_a_line_that_was_not_written_does_not_count_as_journalled(redis, programs):
    JOURNAL.symlink_to("/dev/full")
    daemon = start_example(programs, redis, "event-journal", "tag/scada/q1/rin")
    redis.publish("tag/io/door/out", "5,0")
    daemon.wait_output("Could not write to /root/device_events: io;door;Cabinet door;")
    assert ";5.000000;-: No space left on device" in daemon.stdout
    subprocess.run(["mount", "-t", "tmpfs", "-o", "ro", "tmpfs", "/root"], check=True)
    redis.publish("tag/io/door/out", "5,0")
    daemon.wait_output(";5.000000;-: Read-only file system")
    subprocess.run(["umount", "/root"], check=True)
    JOURNAL.unlink()
    redis.publish("tag/io/door/out", "5,0")
    assert journal(1)[0].endswith(";5.000000;-")


@pytest.mark.parametrize("name, channel", [("event-journal", "tag/scada/q1/rin"), ("sms-notifier", "sms/switch/cmd")])
def test_what_was_published_before_a_stop_is_still_handled(redis, programs, board, name, channel):
    tool, daemon = board.tool("/usr/bin/sms-dispatch"), start_example(programs, redis, name, channel)
    daemon.process.send_signal(signal.SIGSTOP)
    redis.pipeline([("PUBLISH", "tag/io/door/out", f"{value},0") for value in 3000 * [0] + [1]])
    daemon.process.send_signal(signal.SIGTERM)
    daemon.process.send_signal(signal.SIGCONT)
    assert daemon.wait_exit() == 0
    assert len(tool.calls if name == "sms-notifier" else JOURNAL.read_text().splitlines()) == 2
