"""Runs the GoogleTest cases made with quorin_sandboxed_test, each in a sandbox with a Redis server."""

import subprocess

import pytest

from support import BUILD
from support.programs import command


def cases():
    for binary in sorted((BUILD / "testbin/sandboxed").glob("*")):
        listing = subprocess.run(command(binary, "--gtest_list_tests"), capture_output=True, text=True, check=True).stdout
        for line in listing.splitlines():
            if not line.startswith(" "):
                suite = line.split()[0]
            else:
                case = suite + line.split()[0]
                yield pytest.param(binary, case, id=f"{binary.name.removesuffix('-sandboxed')}-{case}")


@pytest.mark.parametrize("binary, case", list(cases()))
def test_sandboxed(redis, binary, case):
    result = subprocess.run(command(binary, f"--gtest_filter={case}"), capture_output=True, text=True, errors="replace")
    assert result.returncode == 0, result.stdout[-6000:] + result.stderr[-6000:]
    assert "[  PASSED  ] 1 test" in result.stdout
