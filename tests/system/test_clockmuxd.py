"""clockmuxd, with libquorin-clockmux in a process of its own."""

import os
import signal
import socket
import subprocess
import time
from pathlib import Path

import pytest

from support import BUILD, EXAMPLES, wait_for
from support.clockmux import CONFIG, DNP3, IEC101, IEC104, NTP, SOCKET, STATUS, Clockmux, call, connect
from support.redis import SOCKET as REDIS_SOCKET

ADJ_FREQUENCY, ADJ_SETOFFSET = 0x2, 0x100
SERVICE = "config timesync\n option enable '1'\n option timeout '0'\n"
SOURCE = "config ntp\n option enable '1'\n option priority '1'\n"


@pytest.fixture
def clock(programs, board):
    return Clockmux(programs, board)


@pytest.fixture
def client(programs):
    """client("set", source, sec, usec) gives what the library returned."""
    driver = programs.spawn("clockmux-client", stdin=subprocess.PIPE)

    def ask(*words):
        before = driver.stdout.count("\n")
        driver.process.stdin.write(" ".join(map(str, words)).encode() + b"\n")
        driver.process.stdin.flush()
        return driver.wait_output("\n", before + 1).stdout.splitlines()[-1]
    return ask


def announced(subscription):
    return [text for _, text in subscription.drain()]


def test_the_example_starts_on_ntp_and_refuses_the_rest(redis, clock, client):
    clock.start((EXAMPLES / "clockmuxd.uci").read_text())
    assert (redis("GET", STATUS), clock.status) == ("0", ("NTP", False))
    assert [client("set", source, 1, 0) for source in (IEC104, IEC101, 7, -1)] == ["1"] * 4
    assert client("adjust", IEC104, ADJ_SETOFFSET, 1) == "0 99 0"
    assert clock.times == []
    assert "Source with number 7 is invalid\n" in clock.daemon.stderr
    assert os.stat(SOCKET).st_mode & 0o777 == 0o600
    assert clock.daemon.stop() == 0
    assert not os.path.exists(SOCKET)


def test_an_accepted_request_sets_the_clock(redis, syslog, clock, client):
    statuses = redis.subscribe(STATUS)
    clock.start(iec104=1)
    assert [client("set", IEC104, 1700000000, usec) for usec in (1234, 999999)] == ["0", "0"]
    assert clock.times == [(1700000000, 1234), (1700000000, 999999)]
    assert clock.hwclock.calls == [["-w"]] * 2
    assert (announced(statuses), redis("GET", STATUS), clock.status) == (["0", "1", "1"], "1", ("IEC104", True))
    assert syslog.wait("System time was set to: 2023-11-14 22:13:20.001234 by IEC104")[:3] == (3, 6, "clockmuxd")


def test_sources_fall_back_in_turn_and_a_better_one_takes_over(redis, syslog, clock, client):
    statuses = redis.subscribe(STATUS)
    clock.set_chrony_state("^*")
    clock.start(timeout=1, ntp=1, iec104=2, dnp3=4)
    assert [statuses.next_message()[1] for _ in range(3)] == ["0", "1", "1"]
    assert (clock.status, clock.chronyc.calls[0]) == (("NTP", True), ["sources"])

    clock.set_chrony_state("^?")
    wait_for(lambda: clock.status == ("DNP3", False), "the last source")
    clock.set_chrony_state("^*")  # too late: NTP is not asked again
    assert client("set", IEC104, 5, 0) == "0"

    def selected():
        return [text.split()[3] for *_, text in syslog.entries if text.startswith("Selected")]
    wait_for(lambda: len(selected()) == 5, "IEC104 to fall silent")
    assert selected() == ["NTP.", "IEC104.", "DNP3.", "IEC104.", "DNP3."]
    assert (redis("GET", STATUS), clock.status) == ("0", ("DNP3", False))


def test_each_request_restarts_the_period(redis, clock):
    statuses = redis.subscribe(STATUS)
    clock.start(timeout=2, dnp3=1)
    for _ in range(2):
        statuses.next_message()
    wait_for(lambda start=os.times().elapsed: os.times().elapsed > start + 1, "half a period")
    asked = os.times().elapsed
    call("sync_settimeofday", source=DNP3, sec=5, usec=0)
    while statuses.next_message()[1] != "1":
        pass
    assert statuses.next_message()[1] == "0"
    assert os.times().elapsed - asked > 1.9


def test_a_source_outside_the_priority_list_sets_the_clock_but_is_never_active(clock, client):
    clock.start(ntp=2, iec101=2, dnp3="", iec104=5)  # also without Redis
    assert [client("set", source, 5, 0) for source in (IEC101, DNP3, IEC104)] == ["0", "0", "1"]
    assert clock.status == ("NTP", True)


def test_a_redis_that_never_answers_does_not_keep_the_clock_from_being_set(clock, client):
    Path(REDIS_SOCKET).parent.mkdir(parents=True, exist_ok=True)
    with socket.socket(socket.AF_UNIX) as silent:
        silent.bind(REDIS_SOCKET)
        silent.listen()
        clock.start(iec104=1)
        asked = time.monotonic()
        assert client("set", IEC104, 1700000000, 0) == "0"
        assert time.monotonic() - asked < 15
        assert clock.times == [(1700000000, 0)]


def test_a_clock_that_cannot_be_set_changes_nothing(redis, clock, client):
    statuses = redis.subscribe(STATUS)
    clock.start(clock_works=False, iec104=1)
    assert client("set", IEC104, 1700000000, 0) == "-1"
    assert client("adjust", IEC104, ADJ_SETOFFSET, 0).startswith("0 -1 ")
    assert (announced(statuses), clock.status, clock.hwclock.calls) == (["0"], ("IEC104", False), [])


def test_only_an_adjustment_that_steps_the_clock_synchronises_it(redis, clock, client):
    clock.start(ntp=1)
    assert client("adjust", NTP, ADJ_FREQUENCY, 0) == "0 5 37"
    assert (clock.status, clock.hwclock.calls) == (("NTP", False), [])
    assert client("adjust", NTP, ADJ_SETOFFSET, 12) == "0 5 37"
    assert (clock.status, clock.hwclock.calls, clock.times[-1]) == (("NTP", True), [["-w"]], (12, 0))


def test_bad_clients_do_no_harm(redis, clock):
    clock.start(ntp=1)
    with connect() as silent, connect() as malformed:
        silent.sendall(b"\x00\x10\x00")
        malformed.sendall(b"\x00\x05\x00\x00\x00\x01\x09")
        assert malformed.recv(1) == b""
        assert call("sync_settimeofday", source=NTP, sec=1) == (5, None)
        assert call("sync_settimeofday", source=NTP, sec=1, usec="0") == (5, None)
        assert call("sync_adjtimex", source=NTP, timex=bytes(127)) == (5, None)
        assert call("reboot") == (3, None)
    assert clock.times == []


def test_a_client_outlives_the_daemon(redis, programs, syslog, clock, client):
    assert (client("set", NTP, 1, 0), client("adjust", NTP, 0, 0)) == ("2", "1 99 0")
    clock.start(ntp=1)
    assert programs.run("clockmuxd").status == 1  # a live socket is not replaced
    syslog.wait("Failed to start clockmuxd. Ubus error.")
    assert client("set", NTP, 2, 0) == "0"
    clock.daemon.stop(signal.SIGKILL)
    clock.start(ntp=1)
    assert client("set", NTP, 3, 0) == "0"


def test_a_late_reply_is_not_taken_for_the_next_one(redis, board, clock, client):
    board.tool("hwclock", "until [ -e /tmp/done ]; do sleep 0.1; done")
    clock.start(ntp=1)
    assert client("set", NTP, 1, 0) == "2"
    board.write("/tmp/done", "")
    assert client("set", DNP3, 1, 0) == "1"


def test_the_file_may_have_comments_and_repeats(clock):
    clock.start(SERVICE + SOURCE + """
        config other 'a # b'
            list server "it's"
        config ntp  # replaces the one above
            option priority ''
        config dnp3 named
            option enable "1"
            option priority 9
            option priority 3 # the later one counts
    """)
    assert clock.status == ("DNP3", False)


@pytest.mark.parametrize("config, reason", [
    (None, "Failed to load uci configuration file"),
    (SERVICE + SOURCE + "option note 'open", "Failed to load uci configuration file"),
    ("option enable '1'\n" + SERVICE.replace(" option enable '1'\n", "") + SOURCE,
     "Failed to load uci configuration file"),
    (SERVICE.replace("'1'", "'0'") + SOURCE, "Service is disabled in config file"),
    (SOURCE, "Service is disabled in config file"),
    (SERVICE.replace("'0'", "-1") + SOURCE, "Invalid timeout in config"),
    (SERVICE.replace("'0'", "99999999999") + SOURCE, "Invalid timeout in config"),
    (SERVICE + SOURCE + "config dnp3\n option priority 2a", "Failed to initialize DNP3 time source"),
    (SERVICE, "No enabled time sources found!"),
    (SERVICE + SOURCE.replace("priority '1'", "priority 5"), "No enabled time source has a priority"),
])
def test_a_bad_configuration_is_refused(programs, board, syslog, config, reason):
    if config:
        board.write(CONFIG, config)
    daemon = programs.run("clockmuxd", "-d")
    assert daemon.status == 1 and reason in daemon.stderr
    syslog.wait("Failed to start clockmuxd. Invalid uci config.")


def test_only_the_first_option_counts(programs):
    for option, status, text in (("-v", 0, "Version: Clockmuxd v1.0.2\n"), ("-h", 0, "Usage: "), ("-x", 1, "use -h")):
        daemon = programs.run("clockmuxd", option, "-h")
        assert daemon.status == status and daemon.stdout.startswith(text)


def test_the_client_library_brings_the_status_library():
    assert b"[libquorin-svx.so.1]" in subprocess.check_output(["readelf", "-d", BUILD / "lib/libquorin-clockmux.so"])
