import os
import time

from support import wait_for
from support.upload_servers import TOPIC, HttpReceiver, uplink_config

RECORDS = 100_000


def test_cloud_uplink(redis, programs, board, figure):
    board.write("/var/run/board/duid", "7")
    server = HttpReceiver()
    config = uplink_config(compress="gz")
    uplink = programs.start("cloud-uplink", config)
    start = time.monotonic()
    redis.pipeline([("PUBLISH", TOPIC, f"{value},0") for value in range(RECORDS)])
    assert server.wait_values(RECORDS, timeout=600) == list(range(RECORDS))
    figure("cloud-uplink: 100,000 records, each uploaded once", time.monotonic() - start, "s")
    # Nothing left that a later pass could send a second time.
    folders = [config["devices"][0][key] for key in ("tag_folder", "runtime_folder")]
    wait_for(lambda: not any(name.startswith("tag-log-") for folder in folders for name in os.listdir(folder)),
             "no archive left")
    assert server.wait_values(0) == list(range(RECORDS))
    figure("cloud-uplink: peak memory", uplink.peak_memory_mb, "MB", at_most=24)
