"""The board's C library gives a thread that is started without a stack size of its own 128 KiB of stack, where glibc
gives 8 MiB: the programs run with the board's default here, so that a thread that needs more fails in the tests."""

import signal
import subprocess

import pytest

from support.programs import SANITIZED, command, environment


@pytest.mark.skipif(SANITIZED, reason="a sanitizer's runtime needs more stack of its own")
@pytest.mark.parametrize("kib, ends", [(96, 0), (160, -signal.SIGSEGV), (1024, -signal.SIGSEGV)])
def test_a_thread_gets_the_boards_default_stack(kib, ends):
    settings = environment()
    result = subprocess.run(command("stack-probe", kib, env=settings), env=settings, capture_output=True, text=True)
    assert (result.returncode, result.stdout) == (ends, "ok 1\n" if ends == 0 else "")
