import time

from support.upload_servers import TOPIC, HttpReceiver, uplink_config

RECORDS = 100_000


def test_cloud_uplink(redis, programs, board, figure):
    board.write("/var/run/board/duid", "7")
    server = HttpReceiver()
    uplink = programs.start("cloud-uplink", uplink_config(compress="gz"))
    start = time.monotonic()
    redis.pipeline([("PUBLISH", TOPIC, f"{value},0") for value in range(RECORDS)])
    assert server.wait_values(RECORDS, timeout=600) == list(range(RECORDS))
    figure("cloud-uplink: 100,000 records, each uploaded once", time.monotonic() - start, "s")
    figure("cloud-uplink: peak memory", uplink.peak_memory_mb, "MB", at_most=24)
