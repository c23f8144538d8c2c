"""The sandbox is what keeps the other tests away from the host, so it is tested too."""

import os
import subprocess
from pathlib import Path

import pytest

from support import REPO, tshark


def test_the_host_is_out_of_reach():
    assert os.getpid() < 100
    assert Path("/proc/self/uid_map").read_text().split()[2] == "1"
    assert os.listdir("/sys/class") == []
    assert not {"kmsg", "rtc", "rtc0", "console"} & set(os.listdir("/dev"))
    for path in ("/", "/sys", "/proc/sys", "/proc/sysrq-trigger", REPO):
        assert not os.path.exists(path) or os.statvfs(path).f_flag & os.ST_RDONLY, path
    links = subprocess.run(["ip", "-o", "link", "show", "up"], capture_output=True, text=True).stdout
    assert [line.split()[1] for line in links.splitlines()] == ["lo:"]


def test_a_stand_in_tool_records_its_arguments(board):
    tool = board.tool("hwclock", output="it's noon\n", status=3)
    result = subprocess.run(["hwclock", "-w", "two\nlines", ""], capture_output=True, text=True)
    assert (result.returncode, result.stdout) == (3, "it's noon\n")
    assert tool.calls == [["-w", "two\nlines", ""]]


def test_tshark_tells_a_good_frame_from_a_bad_one():
    tshark.assert_well_formed([(True, bytes.fromhex("0001 0000 0006 01 03 000A 0001"))], 502, "modbus")
    with pytest.raises(AssertionError, match="Malformed"):
        tshark.assert_well_formed([(True, bytes.fromhex("0001 0000 0003 01 03 00"))], 502, "modbus")
