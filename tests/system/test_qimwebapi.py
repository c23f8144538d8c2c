"""The web API, behind busybox httpd and driven by curl; as a bare CGI program where the exact bytes matter."""

import json
import os
import select
import subprocess
import time
from pathlib import Path

import pytest

from support import EXAMPLES, wait_for
from support.programs import SANITIZER_REPORT, command, link
from support.wire import TcpStream

MULTIPART = "multipart/form-data; boundary=B"
FILE_PART = b'--B\r\nContent-Disposition: form-data; name="file"; filename="../x;$(id)"\r\n\r\n'
END = b"\r\n--B--\r\n"


@pytest.fixture(autouse=True)
def configured(board):
    for name in ("api", "qim"):
        board.write(f"/etc/config/{name}", (EXAMPLES / "qimwebapi" / name).read_text())


@pytest.fixture
def web():
    """web(path, *curl_arguments) gives (status, JSON)."""
    os.makedirs("/tmp/www/cgi-bin")
    link("qimwebapi", "/tmp/www/cgi-bin/api")
    log = open("/tmp/httpd.log", "w+")
    subprocess.Popen(["busybox", "httpd", "-f", "-p", "127.0.0.1:80", "-h", "/tmp/www"], stderr=log)
    TcpStream.connect(80).close()

    def request(path, *arguments):
        command = ["curl", "-s", "-H", "Expect:", "-w", "\n%{http_code}", *arguments, f"http://127.0.0.1/cgi-bin/api{path}"]
        body, _, status = subprocess.run(command, capture_output=True, text=True).stdout.rpartition("\n")
        return int(status), json.loads(body)

    yield request
    assert not SANITIZER_REPORT.search(Path(log.name).read_text())


def cgi(path, body=b"", **variables):
    # From a file, every read but the last fills a whole block.
    Path("/tmp/body").write_bytes(body)
    with open("/tmp/body", "rb") as stdin:
        result = subprocess.run(command("qimwebapi"), stdin=stdin, capture_output=True,
                                env=os.environ | {"PATH_INFO": path} | variables)
    assert result.returncode == 0, result.stderr.decode()
    assert not list(Path("/tmp").glob("MPFD_Temp_*"))
    return result.stdout.decode()


def test_exact_answers_and_route_switches(board):
    ok = "Status: 200 OK\r\nContent-type: application/json\r\nAccess-Control-Allow-Origin: *\r\n\r\n"
    missing = 'Status: 404 Not Found\r\nContent-type: application/json\r\n\r\n{"error":"Invalid action"}'
    assert cgi("/version") == ok + '{"api_version":"2","api_patch":"1","sync_version":"tier1"}'
    assert cgi("/syncVersion") == ok + '{"sync_version":"tier1"}'
    assert cgi("/version/") == cgi("/Version") == cgi("") == missing
    assert len(json.loads(cgi("/actions").removeprefix(ok))["actions"]) == 13

    board.write("/etc/config/api", "config api\noption enableActions 1\noption enableTags 1\noption enableVersion 1\n"
                                   "config api 'later'\noption enableVersion true\n")
    os.unlink("/etc/config/qim")
    assert cgi("/actions") == ok + r'{"actions":["\/actions","\/tags"]}'
    assert cgi("/tags") == ok + '{"total_signals":"0","signals":""}'
    assert cgi("/version") == missing


def test_device_routes(web, board):
    device = {"name": "Main meter", "protocol": "Modbus RTU", "device_alias": "meter"}
    power = {"signal_name": "Power", "input_topic": "p/in", "output_topic": "p/out", "signal_alias": "p"}
    assert web("/devices") == (200, {"total_devices": "1", "devices": [device]})
    assert web("/device/info", "-F", "device_alias=meter") == (200, {"devices": [device]})
    assert web("/device/info") == (200, {})
    assert web("/tags")[1]["signals"][0] == power
    tags = web("/device/tags", "-d", "x=1&device_alias=me%74er")[1]
    assert (tags["total_signals"], tags["signals"][0]) == ("2", power | {"source_device_alias": ""})

    board.write("/etc/config/qim", "config device\noption name x\n")
    assert web("/devices") == (500, {"error": "missing option: protocol"})


def test_tag_values_are_the_newer_of_both_topics(web, redis):
    def values(*fields):
        status, answer = web("/device/tag/value", "-d", "&".join(["device_alias=meter", *fields]))
        return [tuple(element.values()) for element in answer["signal_values"]] if status == 200 else (status, answer)

    redis.store("p/in", "0.1,5,ov,iv,nt")
    redis.store("p/out", "2,4")
    assert values() == values("signal_alias=+") == [
        ("Power", "0.10000000000000001", "5", "NTIVOV"), ("Reactive power", "nan", "0", "")]
    redis.store("p/out", "1.5,5")
    assert values("signal_alias=p") == [("Power", "1.5", "5", "")] and values("signal_alias=") == []
    redis.stop()
    assert values() == (500, {"error": "Failed to get cache from redis: Failed to open redis socket"})


def test_system_routes(web, board):
    board.write("/var/run/board/modem-imei", "  4901 \n")
    board.write("/var/run/board/gsm-operator", "Télé\n")
    ubus, jsonfilter = board.tool("ubus", output="23.05\n"), board.tool("jsonfilter", "cat")
    info = web("/systemInfo")[1]
    assert list(info) == ["cn", "duid", "hw-info", "sw-version", "modem-type", "imei", "hostname", "uuid", "imsi", "opn"]
    assert {key: value for key, value in info.items() if value} == {"sw-version": "23.05", "imei": "4901"}
    assert ubus.calls + jsonfilter.calls == [["call", "system", "board"], ["-e", "$.release.version"]]
    assert list(web("/gsmInfo")[1].values()) == ["4901", "", "", "", "", "Télé", ""]

    # Another program's file that never ends, or never comes, is refused at once.
    os.unlink("/var/run/board/gsm-operator")
    os.symlink("/dev/zero", "/var/run/board/gsm-operator")
    assert web("/gsmInfo") == (500, {"error": "/var/run/board/gsm-operator is a character device, not a regular file"})
    os.unlink("/var/run/board/gsm-operator")
    os.mkfifo("/var/run/board/gsm-operator")
    assert web("/gsmInfo") == (500, {"error": "/var/run/board/gsm-operator is a FIFO, not a regular file"})

    board.tool("logread", output='one "1"\n\x01two\n')
    assert web("/syslog") == (200, {"syslog": 'one "1"\n\x01two\n'})
    board.tool("logread", status=1)
    assert web("/syslog") == (500, {"error": "Failed to read syslog"})


def test_an_upload_reaches_the_import_tool_whole_or_not_at_all(web, board):
    tool = board.tool("/usr/bin/config-restore", 'cp "$1" /tmp/got; stat -c %a "$1"; echo done >&2')
    data = bytes(range(256)) * 1023 + b"\r\n--B-" * 100 + b"\r\n--"
    assert cgi("/sync", FILE_PART + data + END, CONTENT_TYPE=MULTIPART).endswith(r'{"message":"600\ndone\n"}')
    assert Path("/tmp/got").read_bytes() == data and tool.calls[0][0].startswith("/tmp/MPFD_Temp_")

    whole = FILE_PART + b"data" + END
    for body, variables, status in [
        (FILE_PART + data, {}, 500),
        (whole, {"CONTENT_LENGTH": str(len(FILE_PART) + 4)}, 500),
        (FILE_PART + bytes(16 << 20) + END, {}, 500),
        (whole, {"CONTENT_TYPE": "multipart/form-data;"}, 500),
        (whole, {"CONTENT_TYPE": "multipart/form-data"}, 400),
        (whole.replace(b"filename", b"other"), {}, 400),
        (b"", {}, 400),
    ]:
        assert cgi("/sync", body, **{"CONTENT_TYPE": MULTIPART} | variables).startswith(f"Status: {status} ")
    assert len(tool.calls) == 1

    board.tool("/usr/bin/config-restore", 'cmp "$1" /tmp/got && echo "bad archive" >&2', status=2)
    assert web("/sync", "-F", "file=@/tmp/got") == (500, {"error": "bad archive\n"})


def test_a_body_that_stalls_is_refused_and_its_upload_removed():
    environment = os.environ | {"PATH_INFO": "/sync", "CONTENT_TYPE": MULTIPART, "CONTENT_LENGTH": str(16 << 20)}
    cgi = subprocess.Popen(command("qimwebapi"), stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=environment)
    cgi.stdin.write(FILE_PART + bytes(1000))
    cgi.stdin.flush()
    wait_for(lambda: list(Path("/tmp").glob("MPFD_Temp_*")), "the upload")
    # The client still holds the connection.
    ended = select.select([cgi.stdout], [], [], 40)[0] and cgi.wait(5) == 0
    cgi.kill()
    assert ended, "no answer after 40 s"
    answer = cgi.stdout.read().decode()
    assert answer.startswith("Status: 500 ") and "made no progress for 30 s" in answer
    assert not list(Path("/tmp").glob("MPFD_Temp_*"))


def test_only_the_tested_image_is_flashed(web, board):
    script = '''if [ "$1" = -T ]; then grep -q good "$2"; exit; fi
                cp "$1" /tmp/flashed; while [ ! -e /tmp/finish ]; do sleep 0.05; done'''
    tool = board.tool("/usr/sbin/sysupgrade", script)

    def upload(content):
        return web("/sysupgrade", "-F", f"file=@{board.write('/tmp/image', content)}")

    assert upload("bad") == (500, {"error": "Failed to validate image"})
    # A folder that cannot be removed, as it is a mount point, keeps the name from the image.
    os.unlink("/tmp/sysupgrade.bin")
    board.write("/tmp/sysupgrade.bin/image", "good but old")
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/tmp/sysupgrade.bin"], check=True)
    assert upload("good") == (500, {"error": "Failed begin upgrade"})
    subprocess.run(["umount", "/tmp/sysupgrade.bin"], check=True)

    asked = time.monotonic()
    assert upload("good") == (200, {"message": "Upgrade started"})
    assert upload("good too") == (500, {"error": "Failed begin upgrade"})
    assert tool.wait_calls(3) == 2 * [["-T", "/tmp/sysupgrade.bin"]] + [["/tmp/sysupgrade.bin"]]
    assert time.monotonic() - asked >= 3
    assert upload("bad") == (500, {"error": "Failed begin upgrade"})
    board.write("/tmp/finish", "")
    wait_for(lambda: upload("bad")[1]["error"] == "Failed to validate image", "the lock to be released")
    assert Path("/tmp/flashed").read_text() == "good"


@pytest.mark.parametrize("plant", ["link", "folder"])
def test_the_image_lands_at_its_own_name_whatever_was_planted_there(web, board, plant):
    tool = board.tool("/usr/sbin/sysupgrade", '[ "$1" = -T ] && cat "$2" > /tmp/tested')
    victim = board.write("/etc/rc.d/network", "#!/bin/sh\n")
    if plant == "link":
        os.symlink(victim.parent, "/tmp/sysupgrade.bin")
    else:
        os.symlink(victim.parent, board.write("/tmp/sysupgrade.bin/inside/x", "").parent / "link")
    assert web("/sysupgrade", "-F", f"file=@{board.write('/tmp/image', 'image')}") == (200, {"message": "Upgrade started"})
    assert tool.wait_calls(2) == [["-T", "/tmp/sysupgrade.bin"], ["/tmp/sysupgrade.bin"]]
    image = Path("/tmp/sysupgrade.bin")
    assert not image.is_symlink() and image.read_text() == "image" == Path("/tmp/tested").read_text()
    assert victim.read_text() == "#!/bin/sh\n" and os.listdir(victim.parent) == ["network"]
