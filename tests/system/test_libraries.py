"""The shared libraries against scripted servers. What a real Redis can show is in libs/."""

import re
import time

import pytest

from support import wait_for
from support.programs import EMULATOR
from support.redis import Connection
from support.wire import TcpListener

PROBE = "library-probe"


def test_log_filters(programs, syslog):
    lines = programs.run(PROBE, "log").raw_stdout.splitlines()
    assert all(re.match(r"[A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d\.\d{3} ", line) for line in lines)
    assert [line[20:].replace("\x1b", "^") for line in lines] == [
        "^[0;32m[DEVEL] ^[0m ON: DEVEL^[0m",
        "^[0;31m[CRITIC]^[0m ON: CRITIC^[0m",
        "^[0;34m[INFO]  ^[0m ON: INFO^[0m",
        "^[0;32m[DEVEL] ^[0m OFF: DEVEL^[0m",
        "^[0;33m[WARN]  ^[0m [main] ^[1mON^[0m: [01|AB] (2B.)^[0m",
    ]
    syslog.wait("2B.")
    assert syslog.entries == [
        (19, 2, "probe", "[ON] CRITIC"),
        (19, 2, "probe", "[OFF] CRITIC"),
        (19, 4, "probe", "[ON] blocked thread"),
        (19, 4, "probe", "[ON] [01|AB] (2B.)"),
    ]


def greeted(programs):
    listener = TcpListener(6379)
    probe = programs.spawn(PROBE, "redis")
    server = listener.accept()
    server.expect(b"PING\r\n")
    return probe, server


@pytest.mark.parametrize("garbage", [b"?\r\n", b"+\r\n", b"$-2\r\n", b":x\r\n", b"*1\r\n" * 2000], ids=range(5))
def test_replies_and_messages_mix_without_shifting_until_garbage_ends_the_connection(programs, garbage):
    def message(text):
        return b"*3\r\n$7\r\nmessage\r\n$1\r\nc\r\n$1\r\n%s\r\n" % text

    probe, server = greeted(programs)
    server.write(b"+PONG\r\n")
    server.read_until(b"c\r\n")
    server.write(b"*3\r\n$9\r\nsubscribe\r\n$1\r\nc\r\n:1\r\n" + message(b"A"))
    server.read_until(b"\r\n0\r\n")
    server.write(b"*2\r\n-ERR no\r\n:1\r\n" + message(b"B"))
    server.read_until(b"\r\n1\r\n")
    bulk = b"$1000000\r\n" + b"ab\r\n" * 250000 + b"\r\n"
    for start in range(0, len(bulk), 333):
        server.write(bulk[start:start + 333])
    server.read_until(b"\r\n2\r\n")
    server.write(garbage)

    assert probe.wait_exit() == 2
    *events, last = probe.stderr.splitlines()
    assert events == ["error ERR no", "message A", "message B", "reply 1000000"] and last.startswith("error ")


@pytest.mark.parametrize("answer, complaint", [(b"-LOADING\r\n", "Invalid ping response"), (b"", "failed to respond")])
def test_a_server_that_does_not_say_pong_is_given_up(programs, answer, complaint):
    probe, server = greeted(programs)
    server.write(answer)
    assert probe.wait_exit() == 1 and complaint in probe.stdout


def test_a_server_that_falls_silent_is_waited_for_once(programs):
    listener = TcpListener(6379)  # kept, so that the kernel goes on taking connections for it
    probe = programs.spawn(PROBE, "redis")
    server = listener.accept()
    server.expect(b"PING\r\n")
    server.write(b"+PONG\r\n")
    server.read_until(b"c\r\n")
    server.write(b"*3\r\n$9\r\nsubscribe\r\n$1\r\nc\r\n:1\r\n")
    server.read_until(b"\r\n0\r\n")
    began = time.monotonic()
    assert probe.wait_exit(timeout=40) == 2
    # The first call waits out its 10 s. The two after it connect again, as the server still accepts connections,
    # but do not wait for its PONG.
    assert time.monotonic() - began < 12
    assert probe.stderr.splitlines() == ["error Server failed to respond"] + ["error Failed to open redis socket"] * 2


def test_subscriptions_come_back_after_a_redis_restart_and_a_failed_publish_never_leaves(redis, programs):
    probe = programs.spawn(PROBE, "outage").wait_output("ready")
    redis.publish("c", "before")
    probe.wait_output("message before")

    redis.stop()
    probe.wait_output("publish failed: ")
    redis.start()
    monitor = Connection()
    monitor.send(("MONITOR",))
    assert monitor.receive() == "OK"
    # The client tries once a second; this leaves room for a slow sandbox.
    wait_for(lambda: redis("PUBSUB", "NUMSUB", "c")[1] == 1, "the subscription renewed", timeout=5)

    redis.publish("c", "go")
    probe.wait_output("published 0")
    seen = []
    while not seen or '"d" "after"' not in seen[-1]:
        seen.append(monitor.receive())
    assert not [command for command in seen if "during" in command]
    assert [line for line in probe.stdout.splitlines() if line.startswith("message")] == ["message before",
                                                                                        "message go"]


OK = b"HTTP/1.0 200 OK\r\n"


@pytest.mark.parametrize("chunks, closes, result", [
    ([OK + b"Server: x\r\n\r\n", *[b"a"] * 10], True, "1 200 " + "a" * 10),  # longer in all than the time-out
    ([OK + b"\r\nbody"], True, "1 200 body"),
    ([OK + b"content-length: 4\r\n\r\nbody"], False, "1 200 body"),
    ([OK + b"Content-Length: 5\r\n\r\nbody"], False, "0 200 body"),
    ([OK + b"\r\nbody"], False, "0 200 body"),
    ([OK + b"Server: x"], True, "0 200 "),
    ([b"HTTP/1.1 404 Not Found\r\n\r\nbody"], True, "0 404 "),
    ([b"ICY 200 OK\r\n\r\nbody"], True, "0 200 "),
    ([], False, "0 -1 "),
])
def test_http_get_is_true_only_for_a_whole_page(programs, chunks, closes, result):
    listener = TcpListener(80)
    probe = programs.spawn(PROBE, "http", "127.0.0.1", "")
    server = listener.accept()
    server.expect(b"GET / HTTP/1.0\r\nHost: 127.0.0.1\r\nAccept: */*\r\nConnection: close\r\n\r\n")
    for chunk in chunks:
        server.write(chunk)
        time.sleep(0.2)
    if closes:
        server.close()
    probe.wait_exit()
    assert probe.stderr == result


@pytest.mark.skipif(bool(EMULATOR), reason="qemu-user 7.2 gives SO_ERROR the host's number for ECONNREFUSED")
def test_http_post_says_why_it_could_not_connect(programs):
    assert "Connect: Connection refused" in programs.run(PROBE, "http", "http://127.0.0.1/a", "hello").stdout


def test_http_post(programs):
    listener = TcpListener(80)
    programs.spawn(PROBE, "http", "http://127.0.0.1/a/b", "hello")
    assert listener.accept().wait_closed() == (
        b"POST /a/b HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n"
        b"Connection: close\r\n\r\nhello")
