import callgrind
from support.iec101_master import Iec101Master, config
from support.iec_master_asdu import signal


def test_instructions_per_interrogated_signal(redis, programs, serial_port, figure):
    count = 200
    line = serial_port()
    redis.pipeline([("LPUSH", f"dev/{n}", f"{n},1700000000000") for n in range(count)])
    signals = [signal(n + 1, 13, f"dev/{n}") for n in range(count)]
    daemon = callgrind.start(programs, "iec101-publisher", config(line.path, signals))
    master = Iec101Master(line).reset()
    with daemon.counting() as measured:
        asdus = master.interrogate()
    assert sorted(pair for asdu in asdus for pair in asdu.values) == [(n + 1, n) for n in range(count)]
    figure("iec101-publisher, interrogation of 200 signals", measured.instructions / count, "instructions per signal",
           at_most=16792, yardstick="before 16,792")
