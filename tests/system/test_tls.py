import os
import ssl

import pytest

from support import tls
from support.wire import TcpListener, TcpStream

PORT = 7000


def echo(programs, role, ca, own, *pinned, depth=0):
    return programs.spawn("tls-echo", role, ca.certificate_file, own.certificate_file, own.key_file, depth, *pinned)


def served(identity, ca, **options):
    try:
        stream = tls.connect(PORT, identity, ca, **options)
        stream.write(b"?")
        return stream.read(1) == b"?"
    except (EOFError, ConnectionError, ssl.SSLError):
        return False


@pytest.mark.parametrize("version", [ssl.TLSVersion.TLSv1_2, ssl.TLSVersion.TLSv1_3])
def test_a_server_takes_only_clients_of_its_ca(programs, version):
    ca = tls.Authority("ca")
    echo(programs, "server", ca, ca.issue("own"))
    too_deep = tls.Authority("branch", ca).issue("deep")
    for refused in (None, tls.Authority("other").issue("foreign"), ca.issue("old", expired=True), too_deep):
        assert not served(refused, ca, version=version)
    assert served(ca.issue("good"), ca, version=version)


def test_pinned_certificates_replace_the_chain_check(programs):
    ca, pinned = tls.Authority("ca"), tls.Authority("other").issue("pinned")
    echo(programs, "server", ca, ca.issue("own"), pinned.certificate_file)
    assert served(pinned, ca)
    assert not served(ca.issue("unlisted"), ca)


def test_a_silent_peer_times_out_on_either_side(programs):
    ca = tls.Authority("ca")
    server = echo(programs, "server", ca, ca.issue("own"))
    silent, mute = TcpStream.connect(PORT), TcpListener(PORT, "127.0.0.2")
    echo(programs, "127.0.0.2", ca, ca.issue("client")).wait_output("failed: Connection timed out")
    server.wait_output("failed: Connection timed out")
    assert silent.wait_closed() == b""
    mute.close()


def test_a_client_resolves_binds_verifies_and_keeps_its_bytes_in_order(programs):
    ca, listener = tls.Authority("ca"), TcpListener(PORT)
    client = echo(programs, "localhost", ca, ca.issue("own"))
    tcp = listener.accept()
    assert tcp.socket.getpeername()[0] == "127.0.0.2"
    stream = tls.TlsStream(tcp, tls.context(ca.issue("server"), ca, server=True), server=True)
    data = os.urandom(100_000)
    stream.write(data)
    assert stream.read(len(data)) == data
    stream.close()
    client.wait_output("closed: End of file")

    client = echo(programs, "127.0.0.1", ca, ca.issue("own"))
    with pytest.raises(OSError):
        tls.accept(listener, tls.Authority("other").issue("foreign"), ca)
    client.wait_output("failed: certificate verify failed")


def test_a_peer_that_never_reads_is_dropped(programs):
    server = programs.spawn("tls-echo", "server")
    with pytest.raises(OSError):
        TcpStream.connect(PORT).write(bytes(64 << 20))
    server.wait_output("closed: No buffer space")


def test_a_bad_file_is_named(programs):
    ca = tls.Authority("ca")
    own = ca.issue("own")
    for key in (ca.key_file, ca.issue("rsa", algorithm="rsa").key_file, "/missing"):
        result = programs.run("tls-echo", "server", ca.certificate_file, own.certificate_file, key, 0)
        assert result.status == 1 and result.stdout.startswith(f"{key}: ")
    assert "No such file" in result.stdout

    # Nothing that never ends is read, in the place of any of the files.
    os.mkfifo("/tmp/fifo")
    files = [ca.certificate_file, own.certificate_file, own.key_file]
    for place in range(len(files)):
        for path, reason in [("/tmp/fifo", "is a FIFO, not a regular file"),
                             ("/dev/zero", "is a character device, not a regular file")]:
            result = programs.run("tls-echo", "server", *files[:place], path, *files[place + 1:], 0)
            assert (result.status, result.stdout) == (1, f"{path}: {reason}\n")
    pinned = programs.run("tls-echo", "server", *files, 0, "/tmp/fifo")
    assert (pinned.status, pinned.stdout) == (1, "/tmp/fifo: is a FIFO, not a regular file\n")
