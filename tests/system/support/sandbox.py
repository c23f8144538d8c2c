"""Runs every test in a forked process with namespaces of its own.

It is what `unshare --user --map-root-user --mount --net --pid --fork --mount-proc` gives, entered without an exec so
that a test and its simulated peers stay plain Python. The programs find their real fixed paths there. It is also the
safety net: the user namespace cannot set the clock, and nothing of the host can be written. If any step of the set-up
fails, the test does not run.
"""

import ctypes
import errno
import os
import pickle
import signal
import subprocess
import traceback
from pathlib import Path

import pytest
from _pytest.runner import runtestprotocol

from support import BUILD, REFERENCE_DATA, REPO

NAMESPACES = 0x10000000 | 0x00020000 | 0x40000000 | 0x20000000  # user, mount, net, pid
MS_BIND, MS_REC, MS_PRIVATE = 0x1000, 0x4000, 0x40000
SYS_MOUNT_SETATTR, AT_FDCWD, AT_RECURSIVE, MOUNT_ATTR_RDONLY = 442, -100, 0x8000, 1
PR_SET_PDEATHSIG = 1
ADJ_TICK = 0x4000

# Folders made in the upper layers beforehand, so that they are writable also when the tests do not run as root.
OVERLAYS = {
    "/etc": ["config", "pam.d", "ssl/certs"],
    "/usr": ["bin", "sbin", "local/bin", "local/sbin"],
    "/var": ["lib", "log", "spool", "tmp"],
}

libc = ctypes.CDLL(None, use_errno=True)


def check(result, what):
    if result != 0:
        raise OSError(ctypes.get_errno(), f"{what}: {os.strerror(ctypes.get_errno())}")


def mount(source, target, kind=None, flags=0, options=None):
    source, target, kind, options = (text and str(text).encode() for text in (source, target, kind, options))
    check(libc.mount(source, target, kind, ctypes.c_ulong(flags), options), f"mount {target.decode()}")


def make_read_only(target):
    attributes = (ctypes.c_uint64 * 4)(MOUNT_ATTR_RDONLY, 0, 0, 0)
    size = ctypes.c_size_t(ctypes.sizeof(attributes))
    check(libc.syscall(SYS_MOUNT_SETATTR, AT_FDCWD, target.encode(), AT_RECURSIVE, attributes, size), target)


def enter_namespaces():
    uid, gid = os.getuid(), os.getgid()
    check(libc.unshare(NAMESPACES), "unshare")
    Path("/proc/self/setgroups").write_text("deny")
    Path("/proc/self/uid_map").write_text(f"0 {uid} 1")
    Path("/proc/self/gid_map").write_text(f"0 {gid} 1")


def mount_devices():
    host = {name: os.open(f"/dev/{name}", os.O_PATH) for name in ("null", "zero", "full", "random", "urandom")}
    mount("tmpfs", "/dev", "tmpfs", options="mode=755")
    for name, fd in host.items():
        Path("/dev", name).touch()
        mount(f"/proc/self/fd/{fd}", f"/dev/{name}", flags=MS_BIND)
        os.close(fd)
    os.mkdir("/dev/shm")
    os.mkdir("/dev/pts")
    mount("devpts", "/dev/pts", "devpts", options="newinstance,ptmxmode=666")
    os.symlink("pts/ptmx", "/dev/ptmx")
    os.symlink("/proc/self/fd", "/dev/fd")
    for fd, name in enumerate(("stdin", "stdout", "stderr")):
        os.symlink(f"/proc/self/fd/{fd}", f"/dev/{name}")


def mount_file_systems():
    mount(None, "/", flags=MS_REC | MS_PRIVATE)
    mount("proc", "/proc", "proc")
    make_read_only("/")

    # The checkout may lie under a folder that is about to be covered.
    kept = {path: os.open(path, os.O_PATH) for path in (REPO, BUILD, REFERENCE_DATA) if path.is_dir()}
    for target in ("/run", "/tmp", "/root", "/sys/class"):
        mount("tmpfs", target, "tmpfs")
    for target, folders in OVERLAYS.items():
        upper, work = Path(f"/run/sandbox{target}/upper"), Path(f"/run/sandbox{target}/work")
        for folder in [work] + [upper / name for name in folders]:
            folder.mkdir(parents=True)
        mount("overlay", target, "overlay", options=f"lowerdir={target},upperdir={upper},workdir={work},userxattr")
    for path, fd in kept.items():
        if not path.is_dir():
            path.mkdir(parents=True)
            mount(f"/proc/self/fd/{fd}", path, flags=MS_BIND | MS_REC)
        os.close(fd)
    mount_devices()


def check_clock_is_out_of_reach():
    # A tick length of 0 is never applied, but the kernel asks for the right to set the clock before it looks.
    timex = (ctypes.c_uint * 64)(ADJ_TICK)
    if libc.adjtimex(timex) != -1 or ctypes.get_errno() not in (errno.EPERM, errno.ENOSYS):
        raise RuntimeError("the host's clock could be set from inside")


def set_up():
    check_clock_is_out_of_reach()
    mount_file_systems()
    os.chdir("/tmp")
    os.environ.update(
        PATH="/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", HOME="/root", TMPDIR="/tmp", TZ="UTC",
        LC_ALL="C", QUORIN_SANDBOX="1", UBSAN_OPTIONS="print_stacktrace=1",
    )
    for name in [name for name in os.environ if name.lower().endswith("_proxy")]:
        del os.environ[name]
    # Without a second address an IPv4 look-up with AI_ADDRCONFIG fails. It also serves as the foreign peer.
    subprocess.run(["ip", "-batch", "-"], input=b"link set lo up\naddress add 127.0.0.2/8 dev lo\n", check=True)


def in_child(function):
    """Forks; the child runs the function, ends with its parent and never returns."""
    if pid := os.fork():
        return pid
    try:
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
        function()
    finally:
        os._exit(0)


def run_sandboxed(function):
    """Returns function()'s result from inside a new sandbox. All processes in the sandbox end with it."""
    reader, writer = os.pipe()

    def report_failure_of(step):
        try:
            step()
        except BaseException:
            with open(writer, "wb") as pipe:
                pickle.dump(RuntimeError(traceback.format_exc()), pipe)

    def test():
        result = pickle.dumps(function())
        with open(writer, "wb") as pipe:
            pipe.write(result)

    def init():
        set_up()
        pid = in_child(lambda: report_failure_of(test))
        while os.wait()[0] != pid:
            pass

    def outer():
        enter_namespaces()
        os.waitpid(in_child(lambda: report_failure_of(init)), 0)

    pid = in_child(lambda: report_failure_of(outer))
    os.close(writer)
    with open(reader, "rb") as pipe:
        data = pipe.read()
    os.waitpid(pid, 0)
    result = pickle.loads(data) if data else RuntimeError("the test's process was killed")
    if isinstance(result, RuntimeError):
        raise result
    return result


@pytest.hookimpl(tryfirst=True)
def pytest_runtest_protocol(item):
    hook, config = item.ihook, item.config

    def test():
        # Timers are not inherited by a fork, so the time limit is armed again in here.
        marker = item.get_closest_marker("timeout")
        limit = float(marker.args[0] if marker else config.getoption("timeout") or config.getini("timeout"))
        signal.signal(signal.SIGALRM, lambda *_: pytest.fail(f"the test took more than {limit} s"))
        signal.setitimer(signal.ITIMER_REAL, limit)
        return [hook.pytest_report_to_serializable(config=config, report=r) for r in runtestprotocol(item, log=False)]

    hook.pytest_runtest_logstart(nodeid=item.nodeid, location=item.location)
    try:
        reports = [hook.pytest_report_from_serializable(config=config, data=data) for data in run_sandboxed(test)]
    except RuntimeError as error:
        reports = [pytest.TestReport(item.nodeid, item.location, {}, "failed", f"sandbox: {error}", "call")]
    for report in reports:
        hook.pytest_runtest_logreport(report=report)
    hook.pytest_runtest_logfinish(nodeid=item.nodeid, location=item.location)
    return True


def pytest_addoption(parser):
    parser.addoption("--timeout", help="seconds that one test may take")
    parser.addini("timeout", "seconds that one test may take")


def pytest_configure(config):
    config.addinivalue_line("markers", "timeout(seconds): a time limit other than the default")
