import os
import signal
from pathlib import Path

import pytest

DAEMON = "sample-daemon"


@pytest.mark.parametrize("arguments, status, output", [
    (["-h", "-V"], 0, "5 [NOTICE]  : Normal, but significant conditions.\n"),
    (["-V"], 0, "Version: sample-daemon v1.2.3\n"),
    ([], 1, "Allowed options:"),
    (["--nonsense"], 1, "Error: unrecognised option '--nonsense'"),
    (["-c", "x", "-d", "high"], 1, "Error: "),
])
def test_command_lines_that_end_at_once(programs, arguments, status, output):
    daemon = programs.run(DAEMON, *arguments)
    assert daemon.status == status and output in daemon.stdout


def test_the_ini_file_sets_up_syslog_and_the_programs_keys(programs, board, syslog):
    board.write("/etc/sample-daemon.conf", "syslog_facility=3\nunknown=1\ntls_path=/certs/\n")
    daemon = programs.start(DAEMON, {})
    assert syslog.wait("tls_path") == (19, 4, "sample", "[SAMPLE] tls_path /certs/")
    assert daemon.stdout == ""

    board.write("/etc/sample-daemon.conf", "syslog_level=loud\n")
    assert programs.start(DAEMON, {}, ready=False).wait_exit() == 1


def test_a_fifo_or_a_device_in_place_of_a_file_is_refused_at_once(programs, board):
    os.mkfifo("/tmp/fifo.json")
    with open("/tmp/huge.json", "wb") as huge:
        huge.truncate((256 << 20) + 2)  # sparse: it takes no memory
    for path, reason in [("/tmp/fifo.json", "is a FIFO, not a regular file"), ("/dev/zero", "is a character device, "
                         "not a regular file"), ("/tmp/huge.json", "holds 268435458 bytes, more than the 268435456")]:
        daemon = programs.start(DAEMON, Path(path), ready=False)
        assert daemon.wait_exit() == 4 and f"{path}: {reason}" in daemon.stdout + daemon.stderr, path

    os.mkfifo("/etc/sample-daemon.conf")
    daemon = programs.start(DAEMON, {}, ready=False)
    assert daemon.wait_exit() == 1
    assert "Error: /etc/sample-daemon.conf is a FIFO, not a regular file" in daemon.stdout


def test_switches_decide_what_the_console_shows(programs):
    plain = programs.start(DAEMON, {}, "-d", 4).stdout
    assert plain.startswith("Version: ") and "SAMPLE: tls_path /etc/tls/" in plain and "a frame" not in plain
    assert "FRAME: a frame" in programs.start(DAEMON, {}, "-d", 4, "-f").stdout


@pytest.mark.parametrize("how, config", [(signal.SIGTERM, {}), (signal.SIGINT, {"fail_in": "stop"})])
def test_a_signal_stops_the_service_and_removes_the_ready_file(programs, how, config):
    daemon = programs.start(DAEMON, config, "-d", 7)
    assert daemon.stop(how) == how
    assert f"Exiting with signal: {signal.strsignal(how)}" in daemon.stdout and "stopped" in daemon.stdout
    assert not daemon.ready_file.exists()


@pytest.mark.parametrize("config, status, reason, ready", [
    ("{broken", 4, "config.json(1)", False),
    ({"fail_in": "start"}, 3, "cannot start", False),
    ({"fail_in": "loop"}, 5, "handler failed", True),
])
def test_a_failure_is_explained_without_debug_output(programs, config, status, reason, ready):
    daemon = programs.start(DAEMON, config, ready=False)
    assert daemon.wait_exit() == status and reason in daemon.stderr
    assert (daemon.ready_file.read_text() == "1\n") if ready else not daemon.ready_file.exists()
