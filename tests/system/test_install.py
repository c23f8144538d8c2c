"""What `cmake --install` delivers."""

import os
import re
import subprocess
from pathlib import Path

import pytest

from support import BUILD, EXAMPLES, REPO
from support.programs import BOARD_ROOT, command, environment

PREFIX = Path("/tmp/prefix")
# A user of the installed libraries builds with the gateway's own compiler: a cross build's, for a board.
COMPILER = next(re.findall(r'set\(CMAKE_CXX_COMPILER "(.*)"\)', path.read_text())[0]
                for path in BUILD.glob("CMakeFiles/*/CMakeCXXCompiler.cmake"))
# and its flags, so that a sanitized build's libraries find their runtime loaded first.
FLAGS = re.search(r"^CMAKE_CXX_FLAGS:STRING=(.*)$", (BUILD / "CMakeCache.txt").read_text(), re.M).group(1).split()
# What a cross build has in its folder and a board's user needs all the same: the board's root and the compiler.
KEPT = [path for path in (BOARD_ROOT, Path(COMPILER).parents[1]) if path and path.is_relative_to(BUILD)]

# Every deliverable, with the gateway's libraries that it has to load.
RUNTIME = {"log", "redis", "misc"}
LIBRARIES = {
    "log": set(), "redis": {"log"}, "misc": {"log", "redis"}, "formula": set(), "iec10x": RUNTIME, "svx": set(),
    "clockmux": {"svx"},
}
PROGRAMS = {
    **dict.fromkeys(["fieldreader", "modbus-collector", "modbus-publisher", "dnp3-collector", "iec61850-collector",
                     "iec61850-publisher", "cloud-uplink", "system-probe", "sms-notifier", "event-journal", "qimwebapi"],
                    RUNTIME),
    **dict.fromkeys(["iec101-collector", "iec103-collector", "iec104-collector"], RUNTIME | {"iec10x"}),
    **dict.fromkeys(["iec101-publisher", "iec104-publisher"], RUNTIME | {"iec10x", "clockmux"}),
    "dnp3-publisher": RUNTIME | {"clockmux"},
    "clockmuxd": {"svx"},
    **dict.fromkeys(["cert-tool", "port-selftest", "pam-login-check", "kmsgdog"], set()),
}


def run(*command):
    result = subprocess.run(command, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr[-4000:]
    return result.stdout


@pytest.fixture
def installed():
    """Installs, and then hides the build folder but for what it keeps, so that nothing can be loaded from there."""
    for name in ("upper", "work"):
        os.mkdir(name)
    run("mount", "-t", "overlay", "-o", f"lowerdir={BUILD},upperdir=/tmp/upper,workdir=/tmp/work,userxattr", "x", BUILD)
    run("cmake", "--install", BUILD, "--prefix", PREFIX)
    for number, path in enumerate(KEPT):
        os.mkdir(f"kept{number}")
        run("mount", "--bind", path, f"kept{number}")
    run("mount", "-t", "tmpfs", "x", BUILD)
    for number, path in enumerate(KEPT):
        path.mkdir(parents=True)
        run("mount", "--move", f"kept{number}", path)


def test_the_installed_gateway_is_complete_and_runs(installed, redis, programs):
    def loads(path):
        return set(re.findall(r"NEEDED.*\[libquorin-(\w+)\.so\.1\]", run("readelf", "-d", path)))

    assert {path.name: loads(path) for path in (PREFIX / "bin").iterdir()} == PROGRAMS
    assert {name: loads(PREFIX / f"lib/libquorin-{name}.so.1.0.0") for name in LIBRARIES} == LIBRARIES

    programs.start(PREFIX / "bin/iec104-publisher", EXAMPLES / "iec104-publisher.json")


# What glibc's and musl's loaders say of a library or a symbol that they cannot find.
LOADER_ERROR = re.compile(r"error while loading shared libraries|symbol lookup error|Error relocating|Error loading")


def test_every_installed_program_loads_with_every_symbol_bound(installed):
    """musl binds every symbol when a program starts, where glibc binds a function at its first call: a symbol that
    no library has fails the whole program on the board. LD_BIND_NOW makes glibc do the same."""
    unloaded = {}
    for path in sorted((PREFIX / "bin").iterdir()):
        settings = environment({"LD_BIND_NOW": "1"})
        line = command(path, "--help", env=settings)
        try:
            result = subprocess.run(line, env=settings, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                    timeout=10)
        except subprocess.TimeoutExpired:
            continue  # it runs, so it has loaded
        if result.returncode == 127 or LOADER_ERROR.search(result.stderr):
            unloaded[path.name] = result.stderr[-500:]
    assert not unloaded


def test_the_installed_headers_are_enough_for_a_user(installed):
    headers = sorted(path.relative_to(PREFIX / "include") for path in (PREFIX / "include").rglob("*.h*"))
    Path("user.cpp").write_text("".join(f'#include "{header}"\n' for header in headers))
    run("g++", "-std=c++20", "-fsyntax-only", f"-I{PREFIX}/include", "user.cpp")


def test_a_user_evaluates_a_formula_with_the_installed_libraries(installed):
    """No program of ours evaluates one; the runtime library offers it to those who do."""
    Path("formula.cpp").write_text("""
        #include <cstdio>
        #include "quorin/math_node.hpp"
        int main() {
          quorin::MathNode parser;
          quorin::NodeConfiguration node;
          node.expression = "value * 2 + 1";
          quorin::RedisRecord record;
          record.value = 20;
          quorin::MathNode::Calculate(record, node);
          std::printf("%g\\n", record.value);
        }
    """)
    # The board's root is its compiler's sysroot, as in the gateway's own build; its time_t is 64 bits wide.
    board = [f"--sysroot={BOARD_ROOT}", f"-Wl,-rpath-link,{BOARD_ROOT}/usr/lib"] if BOARD_ROOT else []
    run(COMPILER, *FLAGS, "-std=c++20", "-D_FILE_OFFSET_BITS=64", "-D_TIME_BITS=64", f"-I{PREFIX}/include", "formula.cpp",
        "-o", "formula", f"-L{PREFIX}/lib", f"-Wl,-rpath,{PREFIX}/lib", *board, "-lquorin-misc", "-lquorin-redis",
        "-lquorin-log")
    assert run(*command(Path("formula").resolve())).splitlines()[-1] == "41"  # after the log lines


def test_a_boards_build_can_leave_out_tests_and_programs():
    run("cmake", "-S", REPO, "-B", "board", "-G", "Ninja", "-DQUORIN_TESTS=OFF", "-DQUORIN_BUILD_CLOUD_UPLINK=OFF")
    plan = run("ninja", "-C", "board", "-t", "commands", "all")
    assert "bin/fieldreader" in plan and "bin/cloud-uplink" not in plan and "testbin" not in plan
