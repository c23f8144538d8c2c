"""cert-tool, port-selftest, pam-login-check and kmsgdog."""

import fcntl
import os
import select
import subprocess
import termios
import threading
from pathlib import Path

import pytest

from support import wait_for
from support.programs import EMULATOR, command, executable


def output_of(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def certificate(subject, *more):
    output_of("openssl", "req", "-x509", "-newkey", "ed25519", "-nodes", "-keyout", "key", "-out", "cert", "-subj", subject, *more)


def test_cert_tool_agrees_with_openssl(programs):
    certificate("/C=XX/CN=Root CA, Ltd/O=Org")
    start, end = (line.split("=")[1] for line in output_of("openssl", "x509", "-in", "cert", "-noout", "-dates").splitlines())
    tool = programs.run("cert-tool", "-s", "-u", "-i", "-f", "-p", "cert", "-o", "out")
    assert (tool.status, tool.stdout) == (0, f"Output file: out;\nParsing certificate: cert;\nValid-from={start}\n"
                                             f"Valid-until={end}\nIssuer=Root CA\nSubject=Root CA\n")
    assert Path("out").read_text() == f"{start}\n{end}\nRoot CA\nRoot CA\n"
    assert programs.run("cert-tool", "-f", "-p", "cert", "-o", "/dev/full").status == 1

    certificate("/O=Nameless")
    assert programs.run("cert-tool", "-is", "-p", "cert").stdout == "Parsing certificate: cert;\n"


def test_cert_tool_failures(programs):
    certificate("/CN=x", "-outform", "DER")
    der, missing = programs.run("cert-tool", "-p", "cert"), programs.run("cert-tool", "-p", "")
    assert (der.status, der.stderr) == (1, "Unable to parse certificate cert\n")
    assert (missing.status, missing.stdout) == (1, "") and "Unable to open: /etc/luci-uploads/" in missing.stderr
    assert programs.run("cert-tool", "-v").stdout == "Version: cert-tool v1.1.0\n"
    assert programs.run("cert-tool", "-V").status == 1

    # What never ends is not read: a FIFO, a device, and a file far larger than any chain of certificates.
    os.mkfifo("fifo")
    with open("huge", "wb") as huge:
        huge.truncate(1 << 30)
    for path, reason in [("fifo", "is a FIFO, not a regular file"), ("/dev/zero", "is a character device, not a regular "
                         "file"), ("huge", "holds 1073741824 bytes, more than the 1048576 that it may hold")]:
        refused = programs.run("cert-tool", "-s", "-p", path, "-o", "out")
        assert (refused.status, refused.stderr) == (1, f"Unable to open: {path} {reason}\n") and not Path("out").exists()


def test_cert_tool_writes_its_output_after_the_certificate_and_through_no_link(programs, board):
    victim, earlier = board.write("/etc/victim", "root's\n"), board.write("/tmp/earlier", "earlier\n")
    os.symlink(victim, "/tmp/out")
    os.mkfifo("/tmp/fifo")
    for output in ("/tmp/out", "/tmp/earlier"):
        assert programs.run("cert-tool", "-p", "/nonexistent", "-o", output).status == 1
    assert victim.read_text() == "root's\n" and earlier.read_text() == "earlier\n"

    certificate("/CN=x")
    for output in ("/tmp/out", "/tmp/fifo"):
        refused = programs.run("cert-tool", "-s", "-p", "cert", "-o", output)
        assert (refused.status, refused.stderr) == (1, f"Unable to write: {output}\n")
    assert victim.read_text() == "root's\n" and Path("/tmp/out").is_symlink()
    assert programs.run("cert-tool", "-s", "-p", "cert", "-o", "/tmp/earlier").status == 0
    assert earlier.read_text() == "x\n"


LEDS = [Path(f"/sys/class/leds/qimbox:{name}/brightness") for name in ("relay", "rs232-en")]
# By (relay, RS-232): where the bytes of each port go.
WIRING = {"01": ([0], []), "00": ([], []), "11": ([0, 1], []), "10": ([1], [0])}
LABELS = [f"Relay {relay}, {line} mode: " for relay in ("off", "on") for line in ("RS232", "RS485")]
TABLE = "\n       |RO 0|RO 0|RO 1|RO 1\n       |R232|R485|R232|R485\n-------+----+----+----+----\n"


def verdicts(*words):
    return "".join(f"{label}{word}\n" for label, word in zip(LABELS, words))


@pytest.mark.parametrize("fault, status, output", [
    (None, 0, verdicts("OK", "OK", "OK", "OK")),
    ("unplugged", 1, "No feedback received, board is probably not connected\n"),
    ("stuck", 1, verdicts("OK", "OK", "FAIL", "FAIL") + "Relay failure detected\n" + TABLE +
     "P1 > P2|   0|   0|   0|   0\nP1 < P2|   0|   0|   0|   0\nP1 - P1|   1|   0|   1|   0\n"),
    ("noise", 1, "Corrupted data received!\n" + verdicts("OK", "OK", "OK", "FAIL") + TABLE +
     "P1 > P2|   0|   0|   1|   1\nP1 < P2|   0|   0|   0|   0\nP1 - P1|   1|   0|   1|   0\n"),
], ids=["good", "unplugged", "stuck", "noise"])
def test_port_selftest(programs, board, serial_port, fault, status, output):
    for led in LEDS:
        board.write(led, 1)
    ports = [serial_port(f"/dev/ttyPORT{number}") for number in (1, 2)]

    def fixture():
        while fault != "unplugged":
            source = [port.fd for port in ports].index(select.select([port.fd for port in ports], [], [])[0][0])
            data = ports[source].read(256)
            relay, rs232 = (led.read_text() or "0" for led in LEDS)
            for target in WIRING[("0" if fault == "stuck" else relay) + rs232][source]:
                ports[target].write(data[:-1] + bytes([data[-1] ^ (fault == "noise" and source == 1)]))

    threading.Thread(target=fixture, daemon=True).start()
    # The tool gives the fixture a quarter of a second, which a busy machine may now and then not grant.
    for _ in range(3):
        if (tool := programs.run("port-selftest")).stdout == output:
            break
    assert (tool.status, tool.stdout) == (status, output)
    assert [led.read_text() for led in LEDS] == ["0", "0"]


def test_port_selftest_without_its_devices(programs, serial_port):
    serial_port("/dev/ttyPORT1")
    assert programs.run("port-selftest").stderr == "error 2 opening /dev/ttyPORT2: No such file or directory"
    serial_port("/dev/ttyPORT2")
    tool = programs.run("port-selftest")
    assert (tool.status, tool.stderr) == (1, "Failed to set led qimbox:relay\n")


def test_pam_login_check(programs, board):
    hashed = output_of("openssl", "passwd", "-6", "s3cret").strip()
    board.write("/etc/passwd", "root:x:0:0::/root:/bin/sh\nanna:x:1000:1000::/:/bin/sh\nold:x:1001:1000::/:/bin/sh\n")
    board.write("/etc/shadow", f"anna:{hashed}:19000:0:99999:7:::\nold:{hashed}:19000:0:99999:7::1:\n")
    stack = "auth required pam_unix.so nodelay\naccount required pam_unix.so\n"
    board.write("/etc/pam.d/lgnp", stack)

    def check(*arguments):
        # AddressSanitizer cannot forward crypt_r to a library that only PAM loads later.
        env = {"LD_PRELOAD": "libcrypt.so.1", "ASAN_OPTIONS": "verify_asan_link_order=0"}
        tool = programs.run("pam-login-check", *arguments, env=env)
        return tool.status, tool.stdout + tool.stderr

    assert check("anna", "s3cret") == (1, "Authenticated, -1\n")
    for arguments in [("anna", "wrong"), ("old", "s3cret"), ("anna",), (), ("anna", "s3cret", "host", "more")]:
        assert check(*arguments) == (0, "Not Authenticated\n"), arguments

    board.tool("spy", "cat /proc/$PPID/cmdline > /tmp/seen; echo $PAM_RHOST >> /tmp/seen")
    board.write("/etc/pam.d/lgnp", f"auth required pam_exec.so /usr/local/sbin/spy\nauth required {executable('pam_level.so')}\n{stack}")
    assert check("anna", "s3cret", "10.0.0.9") == (1, "Authenticated, 15\n")
    seen = Path("/tmp/seen").read_bytes()
    assert seen.endswith(b"\x0010.0.0.9\n")
    # qemu-user shows other processes the emulator's own arguments, where the password is never blanked.
    if not EMULATOR:
        assert seen.endswith(b"\0anna\0\0\0\0\0\0\0\x0010.0.0.9\x0010.0.0.9\n")


TRIGGER = Path("/sys/class/leds/qimbox:blue:heartbeat/trigger")
SYMPTOM = b"3,1,1,-;ftdi_sio ttyUSB0: failed to get modem status: -32\n"


@pytest.mark.parametrize("symptoms, reboots", [(10, 0), (11, 1), (22, 2)])
def test_kmsgdog_counts_symptoms_and_reads_on_after_an_overrun(board, syslog, symptoms, reboots):
    board.write(TRIGGER, "heartbeat")
    os.mkfifo("/dev/kmsg")
    overrun = ["strace", "-o", "/tmp/trace", "-P", "/dev/kmsg", "-e", "inject=read:error=EPIPE:when=2"]
    dog = subprocess.Popen([*overrun, *command("kmsgdog", "-e")], stdout=subprocess.PIPE,
                           env=os.environ | {"ASAN_OPTIONS": "detect_leaks=0"})  # the leak check cannot run traced
    with open("/dev/kmsg", "wb", buffering=0) as log:
        assert dog.stdout.readline() == b"Ready\n"
        for record in [SYMPTOM, b"6,2,2,-;failed to get modem status: -71\n"] * symptoms:
            log.write(record)
            wait_for(lambda: fcntl.ioctl(log, termios.FIONREAD, bytes(4)) == bytes(4), "the record to be read")
    assert dog.wait() == 0 and "(INJECTED)" in Path("/tmp/trace").read_text()
    assert TRIGGER.read_text() == ("none" if reboots else "heartbeat")
    wait_for(lambda: len(syslog.entries) > reboots)
    assert syslog.entries[1:] == reboots * [(17, 5, "kmsgdog", "Scheduled a reboot, due to ftdi error.")]


def test_kmsgdog_without_a_kernel_log(programs, syslog):
    for arguments in (["-e", "more"], ["-e"]):
        dog = programs.run("kmsgdog", *arguments)
        assert (dog.status, dog.stdout) == (0, "")
    syslog.wait("Failed to open log")
    assert len(syslog.entries) == 2
