import json
import os
import re
import shutil
import signal
import subprocess
from pathlib import Path

import pytest

from support import EXAMPLES, wait_for
from support.tls import Authority
from support.upload_servers import PASSWORD, TOPIC, FtpReceiver, HttpReceiver, uplink_config

PROGRAM = "cloud-uplink"
WORK, OUTBOX = Path("/tmp/uplink/work"), Path("/root/uplink/outbox")
RECORD = "12.5,1700000000123"


@pytest.fixture
def start(redis, programs, board):
    board.write("/var/run/board/duid", " 7\n")
    return lambda wrapper=(), env=None, **changes: programs.start(PROGRAM, uplink_config(**changes), "-d", 7, "-p",
                                                                   wrapper=wrapper, env=env)


def trusted_authority(board):
    authority = Authority("ca")
    board.write("/etc/ssl/certs/ca-certificates.crt", authority.chain)
    return authority


def publish(redis, values):
    redis.pipeline([("PUBLISH", TOPIC, f"{value},0") for value in values])


def test_the_example(redis, programs, board):
    board.write("/var/run/board/duid", "7")
    server = HttpReceiver()
    uplink = programs.start(PROGRAM, EXAMPLES / "cloud-uplink.json")
    redis.publish(TOPIC, "junk")
    redis.publish(TOPIC, RECORD)
    name, text = server.wait_text("meter")
    assert re.fullmatch(r"tag-log-\d{16}-7\.csv", name) and server.duids == ["7"]
    assert text.splitlines()[2:] == ["meter;power;12.5000;1;2023-11-14T22:13:20.123Z;kW;"]
    assert uplink.stop() == 0 and uplink.ready_file.exists()


@pytest.mark.parametrize("receiver, secure", [(HttpReceiver, 0), (HttpReceiver, 1), (FtpReceiver, 0), (FtpReceiver, 1)])
def test_every_format_and_compression_arrives_intact(redis, programs, board, receiver, secure):
    board.write("/var/run/board/duid", "7")
    server = receiver(trusted_authority(board).issue("127.0.0.1") if secure else None)
    marks = {"csv-simple": "### DUID:7", "CSV-periodic": "###DUID:7", "json-simple": '"json"', "json-samples": "-samples"}
    extensions = {"none": "", "gz": ".gz", "TAR.GZ": ".tar.gz"}
    devices = [
        uplink_config(host=server.url, type=kind, compress=compress, runtime_folder=f"-w $(id):{kind} {compress}",
                      tag_folder=f"/tmp/t {kind} {compress}", logging_period_sec=3600, records_buffer_size=1)["devices"][0]
        for kind in marks for compress in extensions]
    uplink = programs.start(PROGRAM, {"devices": devices + [{"enable": False}]}, "-d", 7, "-p")
    redis.publish(TOPIC, RECORD)

    wait_for(lambda: len(server.files) == len(devices), "all archives")
    for name, text in server.files:
        assert "12.5000" in text and (".csv" in name or json.loads(text)["data"][0]["avg"] == "12.5000")
    arrived = {(kind, name.split(".", 1)[1]) for name, text in server.files for kind in marks if marks[kind] in text}
    assert arrived == {(kind, kind.split("-")[0].lower() + ending) for kind in marks for ending in extensions.values()}
    assert PASSWORD not in uplink.stdout + uplink.stderr


def test_periodic_archives_hold_the_whole_day(redis, start, board):
    server, yesterday = HttpReceiver(), board.write(WORK / "cumulative/gone_86400000.csv", "1;2;\n")
    template = uplink_config()["devices"][0]["signals"][0]
    uplink = start(type="csv-periodic", timestamp="ms",
                   signals=[template | {"device_name": name} for name in ("x" * 300, "../a")])
    redis.publish(TOPIC, RECORD)
    _, text = server.wait_text("12.5000;\n1")  # a later row follows
    assert re.fullmatch(r"###DUID:7\n##DEVICE:x+\n#power;\n\n##DEVICE:\.\./a\n#power;\n(\d+;;\n)*\d+;12.5000;\n(\d+;;\n)+\n", text)
    assert "Error opening temporary csv file: " in uplink.stdout and not yesterday.exists()
    assert [name[:7] for name in os.listdir(WORK / "cumulative")] == ["..%2Fa_"]


@pytest.mark.parametrize("ending, status", [("signal", 0), ("redis", 1)])
def test_a_burst_behind_a_stalled_upload_survives_the_end_of_the_program(redis, start, ending, status):
    server = HttpReceiver()
    server.open.clear()
    uplink = start(log_url_timeout_sec=120, records_buffer_size=50)
    publish(redis, [0])
    wait_for(lambda: server.attempts, "the upload")
    count = 5000 if ending == "signal" else 300  # of a killed server, only what is in the socket can be had
    publish(redis, range(1, count))
    redis("PING")
    uplink.process.send_signal(signal.SIGTERM) if ending == "signal" else redis.restart()
    server.open.set()
    assert uplink.wait_exit(90) == status

    start()
    assert server.wait_values(count) == list(range(count))


@pytest.mark.parametrize("receiver, refusals", [(HttpReceiver, [500, 401, 404, 429]), (FtpReceiver, [452, 550])])
def test_the_backlog_waits_for_a_willing_server(start, board, receiver, refusals):
    files = {"tag-log-5-8.csv": "second", "tag-log-3-7.json": "first", "tag-log-1-7.csv": "",
             "notes.txt": "foreign", "tag-log-2-99999999999999999999.csv": "foreign"}
    for name, text in files.items():
        board.write(OUTBOX / name, text)
    down = start()
    assert "Runtime error: " in down.stdout and down.stop() == 0

    server = receiver()
    if receiver is FtpReceiver:
        assert start(host=server.url.replace(PASSWORD, "wrong"), log_url_timeout_sec=1).stop() == 0
    server.refusal = refusals[0]
    uplink = start(host=server.url, upload_rate_sec=0)
    for server.refusal in refusals:
        server.wait_attempts(2)
    server.refusal = None
    left = [".incoming", "aside", "notes.txt", "tag-log-2-99999999999999999999.csv"]
    wait_for(lambda: sorted(os.listdir(OUTBOX)) == left and len(server.files) == 2, "the backlog")
    assert server.files == [("tag-log-3-7.json", "first"), ("tag-log-5-8.csv", "second")]
    assert os.listdir(OUTBOX / "aside") == ["tag-log-1-7.csv"]
    assert receiver is FtpReceiver or server.duids == ["7", "8"]
    assert PASSWORD not in uplink.stdout + uplink.stderr


def test_a_file_that_the_server_refuses_as_such_is_dropped(start, board):
    HttpReceiver().refusal = 413
    archive = board.write(OUTBOX / "tag-log-1-7.csv", "x")
    assert "Response (413)" in start().stdout and not archive.exists()


def test_a_stalled_ftp_transfer_is_given_up(start, board):
    server, archive = FtpReceiver(), board.write(OUTBOX / "tag-log-1-7.csv", b"x" * 30_000_000)
    server.stalled = True
    uplink = start(host=server.url, log_url_timeout_sec=1, upload_rate_sec=3600)
    assert "Runtime error: " in uplink.stdout and archive.exists()


@pytest.mark.parametrize("kind, complaint", [
    ("csv-simple", r"Error writing archive file: /tmp/uplink/work/tag-log-\d+-7.csv: No space left on device"),
    ("json-samples", r"Error writing archive file: /tmp/uplink/work/tag-log-\d+-7.json: No space left on device"),
    ("csv-periodic", r"Error writing cumulative csv file: /tmp/uplink/work/cumulative/meter_\d+.csv: No space left on device"),
])
def test_records_outlast_a_full_disk(redis, start, kind, complaint):
    WORK.mkdir(parents=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", WORK], check=True)
    (WORK / "filler").write_bytes(bytes(65536))
    server, uplink = HttpReceiver(), start(type=kind)
    redis.publish(TOPIC, RECORD)
    uplink.wait_output("Archiving 1 tags", count=2)
    assert not server.attempts and re.search(complaint, uplink.stdout)
    (WORK / "filler").unlink()
    server.wait_text("12.5000")


def fill(folder):
    fd = os.open(folder / "filler", os.O_WRONLY | os.O_CREAT)
    try:
        while os.write(fd, bytes(4096)):
            pass
    except OSError:
        pass
    finally:
        os.close(fd)


def test_a_periodic_row_holds_only_the_records_of_its_own_period(redis, start):
    WORK.mkdir(parents=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", WORK], check=True)
    server, uplink = HttpReceiver(), start(type="csv-periodic", timestamp="ms")
    server.wait_text("#power;\n")  # the day's file is there, and has room for rows
    fill(WORK)
    redis.publish(TOPIC, "9,0")
    uplink.wait_output("Error writing archive file", count=3)
    (WORK / "filler").unlink()
    _, text = server.wait_text("9.0000")
    assert text.count(";9.0000;") == 1, text


@pytest.mark.parametrize("folder, complaint", [
    (WORK, r"Error opening temporary csv file: /tmp/uplink/work/tag-log-\d+-7.csv: Read-only file system"),
    (OUTBOX, r"Failed to move file:/tmp/uplink/work/tag-log-\d+-7.csv: mv: .*: Read-only file system"),
])
def test_a_folder_that_cannot_be_written_is_named_with_the_cause(redis, start, folder, complaint):
    for made in (WORK, OUTBOX):
        made.mkdir(parents=True)
        subprocess.run(["mount", "-t", "tmpfs", "tmpfs", made], check=True)
    uplink = start()
    subprocess.run(["mount", "-o", "remount,ro", folder], check=True)
    redis.publish(TOPIC, RECORD)
    wait_for(lambda: re.search(complaint, uplink.stdout), complaint)


def test_only_a_failed_run_lets_a_full_buffer_drop_records(redis, start):
    server, uplink = HttpReceiver(), start(records_buffer_size=10)
    shutil.rmtree(WORK)
    publish(redis, range(14))
    uplink.wait_output("dropping its oldest record", count=2)
    WORK.mkdir()
    assert server.wait_values(12) == list(range(2, 14))


@pytest.mark.parametrize("tool, damage", [("gzip", 'echo cut > "$2.gz"'), ("mv", 'echo cut > "$2${1##*/}"')])
@pytest.mark.parametrize("restart", [False, True])
def test_a_stuck_archive_is_tried_again(redis, start, board, tool, damage, restart):
    server, broken = HttpReceiver(), board.write("/tmp/broken", "")
    calls = board.tool(tool, f'[ -e {broken} ] || exec /usr/bin/{tool} "$@"\n{damage}\nexit 1')
    uplink = start(compress="gz")
    publish(redis, [1, 2])
    calls.wait_calls(2)
    if restart:
        uplink.stop()
    broken.unlink()
    if restart:
        start(compress="gz")
    assert sorted(server.wait_values(2)) == [1, 2] and "Failed to " in uplink.stdout


def test_the_cut_copy_of_an_interrupted_move_is_not_uploaded(start, board):
    server, name = HttpReceiver(), "tag-log-1-7.csv"
    board.write(WORK / name, "whole")
    board.write(OUTBOX / name, "wh")
    start()
    server.wait_text("whole")
    assert server.files == [(name, "whole")]


def renamed(call):
    """Source and target of a rename that succeeded; a name after a descriptor is in the folder that it shows."""
    match = re.fullmatch(r"rename(?:at2?)?\((.*)\) += 0", call)
    names = re.findall(r'(?:\w+<([^>]*)>, )?"([^"]+)"', match[1]) if match else []
    return [Path(folder) / name for folder, name in names[:2]]


# Within one file system, mv renames the archive into the folder of arrivals too.
@pytest.mark.parametrize("work, moved", [(WORK, []), (OUTBOX.parent / "work", [OUTBOX / ".incoming"])])
def test_an_archive_is_on_the_disk_before_it_has_its_name(redis, start, work, moved):
    trace = Path("/tmp/trace")
    server = HttpReceiver()
    uplink = start(compress="gz", runtime_folder=str(work),
                   wrapper=["strace", "-f", "-y", "-o", trace, "-e", "trace=fsync,rename,renameat,renameat2"],
                   env={"ASAN_OPTIONS": "detect_leaks=0"})  # the leak check cannot run traced
    redis.publish(TOPIC, RECORD)
    server.wait_text("12.5000")
    pid = uplink.process.pid
    os.kill(int(Path(f"/proc/{pid}/task/{pid}/children").read_text()), signal.SIGTERM)
    assert uplink.wait_exit() == 0

    calls = [re.sub(r"^\d+ +", "", line) for line in trace.read_text().splitlines()]
    # Each name that an archive takes: its content is flushed first, and, in the runtime and tag folders, the folder
    # after.
    named = [(index, *names) for index, call in enumerate(calls)
             if (names := renamed(call)) and names[1].name.startswith("tag-log-")]
    assert [target.parent for _, _, target in named] == [work, *moved, OUTBOX], "\n".join(calls)

    def flushed(path, calls):
        return any(re.fullmatch(rf"fsync\(\d+<{re.escape(str(path))}>\) += 0", call) for call in calls)

    for index, source, target in named:
        assert flushed(source, calls[:index]), "\n".join(calls)
        assert target.parent in moved or flushed(target.parent, calls[index:]), "\n".join(calls)


def test_what_a_power_cut_may_have_cut_is_kept_aside(start, board):
    board.write(OUTBOX / "tag-log-1-7.csv", "")
    board.write(OUTBOX / ".incoming/tag-log-2-7.csv", "wh")  # copied from a runtime folder that a power cut emptied
    board.write(OUTBOX / ".incoming/tag-log-3-7.csv", "wh")  # the original is still there
    board.write(WORK / "tag-log-3-7.csv", "whole")
    board.write(OUTBOX / "tag-log-4-7.csv", "sent")
    server = HttpReceiver()
    uplink = start()
    wait_for(lambda: len(server.files) == 2, "two archives")
    assert sorted(server.files) == [("tag-log-3-7.csv", "whole"), ("tag-log-4-7.csv", "sent")]
    assert sorted(os.listdir(OUTBOX / "aside")) == ["tag-log-1-7.csv", "tag-log-2-7.csv"], uplink.stdout
    assert not os.listdir(OUTBOX / ".incoming")
    assert "File is empty: /root/uplink/outbox/tag-log-1-7.csv; kept in /root/uplink/outbox/aside/" in uplink.stdout
    assert "An archive that was being moved may be cut, kept in /root/uplink/outbox/aside/tag-log-2-7.csv" in uplink.stdout


def test_zip_is_refused(redis, start):
    uplink = start(compress="zip")
    publish(redis, [1])
    uplink.wait_output("Output format not supported for file:")
    assert len(os.listdir(WORK)) == 1 and not list(OUTBOX.rglob("tag-log-*"))


@pytest.mark.parametrize("plant, changes, complaint", [
    (lambda: WORK.symlink_to("/etc"), {}, "/tmp/uplink/work: it is a link"),
    # A closing slash or dot makes the system look through the link, which is no less one.
    (lambda: WORK.symlink_to("/etc"), {"runtime_folder": f"{WORK}/"}, f"{WORK}/: it is a link"),
    (lambda: OUTBOX.symlink_to("/etc"), {"tag_folder": f"{OUTBOX}//."}, f"{OUTBOX}//.: it is a link"),
    (lambda: OUTBOX.mkdir() or OUTBOX.chmod(0o777), {}, "/root/uplink/outbox: /root/uplink/outbox may be written by others"),
    (lambda: WORK.parent.chmod(0o777), {}, "/tmp/uplink/work: /tmp/uplink may be written by others"),
])
def test_folders_that_others_could_change_are_refused(redis, programs, board, plant, changes, complaint):
    board.write("/var/run/board/duid", "7")
    for folder in (WORK.parent, OUTBOX.parent):
        folder.mkdir(parents=True)
    plant()
    uplink = programs.start(PROGRAM, uplink_config(**changes), ready=False)
    assert uplink.wait_exit() == 1 and f"Refusing the folder {complaint}" in uplink.stderr


def test_links_planted_in_the_folders_are_not_followed(redis, start, board):
    # What a hostile account might point them at, and what must come out of it unchanged.
    victims = {path: board.write(path, "root's\n") for path in ("/etc/shadow", "/etc/kept/a.csv", "/etc/kept/b/c")}
    WORK.mkdir(parents=True)
    OUTBOX.mkdir(parents=True)
    (WORK / ".archive-draft").symlink_to("/etc/shadow")
    (OUTBOX / "tag-log-1-7.csv").symlink_to("/etc/shadow")
    os.mkfifo(OUTBOX / "tag-log-2-7.csv")
    board.write(OUTBOX / "tag-log-3-7.csv", "mine")

    server = HttpReceiver()
    uplink = start(upload_rate_sec=0)
    server.wait_text("mine")
    redis.publish(TOPIC, RECORD)
    server.wait_text("12.5000")
    uplink.stop()
    # A periodic run prunes its folder of cumulative files.
    os.symlink("/etc/kept", WORK / "cumulative")
    periodic = start(type="csv-periodic")
    periodic.wait_output("Archiving 0 tags", count=2)
    assert periodic.stop() == 0

    assert all(victim.read_text() == "root's\n" for victim in victims.values())
    assert "root's" not in "".join(text for _, text in server.files)
    assert (OUTBOX / "tag-log-1-7.csv").is_symlink() and (OUTBOX / "tag-log-2-7.csv").exists()
    assert "Not sent, and left alone, as it is a link: /root/uplink/outbox/tag-log-1-7.csv" in uplink.stdout
    assert "as it is not a regular file: /root/uplink/outbox/tag-log-2-7.csv" in uplink.stdout
    assert "Refusing the folder /tmp/uplink/work/cumulative: it is a link" in periodic.stdout


@pytest.mark.parametrize("fault", ["untrusted", "wrong name"])
def test_a_bad_certificate_is_refused_unless_verification_is_off(start, board, fault):
    trusted = trusted_authority(board)
    server = HttpReceiver(Authority("other").issue("127.0.0.1") if fault == "untrusted" else trusted.issue("elsewhere"))
    board.write(OUTBOX / "tag-log-1-7.csv", "x")
    strict = start(host=server.url)
    assert "Runtime error: " in strict.stdout and strict.stop() == 0 and not server.files
    assert PASSWORD not in strict.stdout + strict.stderr
    start(host=server.url, tls_verify=False)
    assert server.files


def test_failed_starts(redis, programs, board):
    def complaint(config):
        uplink = programs.start(PROGRAM, config, ready=False)
        assert uplink.wait_exit() == 1 and not uplink.ready_file.exists()
        return uplink.stderr

    assert "Could not find configuration variable: config" in programs.run(PROGRAM).stderr
    assert "/var/run/board/duid" in complaint(uplink_config())
    board.write("/var/run/board/duid", "7")
    assert "No devices configured" in complaint({})
    for key, value in [("records_buffer_size", 0), ("logging_period_sec", 0), ("logging_period_sec", "-1"),
                       ("upload_rate_sec", -1)]:
        assert f"{key} must be from" in complaint(uplink_config(**{key: value}))
    assert "Could not prepare environment (256)" in complaint(uplink_config(tag_folder="/proc/x"))
    redis.stop()
    assert "Could not start the Redis subscriber" in complaint(uplink_config())
