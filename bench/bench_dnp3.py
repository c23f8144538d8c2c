import time

import pytest

from support.dnp3 import master, outstation, point, tcp_link

import callgrind

# The collector had no target of its own: it must not fall back behind what it cost before.
COLLECTOR_BEFORE = "before 56,106"
COLLECTOR_TARGET = 56_106


def start_pair(redis, programs, count, counted=()):
    """An outstation serving `count` class 1 analog points and a master polling them, past their start-up; those named in
    `counted` run under callgrind. Returns the points' names and the two programs."""
    names = [f"p{index}" for index in range(count)]
    served = [point(name, "analog", index, **{"class": 1}) for index, name in enumerate(names)]

    def start(name, config):
        return callgrind.start(programs, name, config) if name in counted else programs.start(name, config)

    publisher = start("dnp3-publisher", {"links": [tcp_link(slaves=[outstation(served, unsol_classes="1")])]})
    redis.wait_subscribed(f"{names[-1]}/in")
    polled = [{**signal, "input_topic": signal["name"] + "/command"} for signal in served]
    collector = start("dnp3-collector", {"links": [tcp_link(masters=[master(polled, unsol_classes="1")])]})
    redis.wait_record(f"{names[-1]}/out", lambda record: "cot" in record, timeout=callgrind.STARTUP)
    # An event is only sent once the start-up is over.
    redis.publish("p0/in", "-1,0")
    redis.wait_record("p0/out", lambda record: record.value == -1, timeout=callgrind.STARTUP)
    return names, publisher, collector


def pass_values(redis, programs, count):
    """Sends a new value of each point through both programs. Returns them, and the points per second."""
    names, publisher, collector = start_pair(redis, programs, count)

    begin = time.monotonic()
    redis.pipeline([("PUBLISH", f"{name}/in", f"{index + 1},0") for index, name in enumerate(names)])
    redis.wait_record(f"{names[-1]}/out", lambda record: record.value == count)
    rate = count / (time.monotonic() - begin)
    assert [redis.newest(f"{name}/out").value for name in names] == list(range(1, count + 1))
    return (publisher, collector), rate


def test_dnp3_throughput(redis, programs, figure):
    before = redis.round_trips_per_second()
    _, rate = pass_values(redis, programs, 10_000)
    yardstick = (before + redis.round_trips_per_second()) / 2
    figure("10,000 points, dnp3-publisher to dnp3-collector to Redis", rate / yardstick, "R", at_least=0.25,
           yardstick=f"R = {yardstick:,.0f} round trips/s")


def test_dnp3_memory(redis, programs, figure):
    for program in pass_values(redis, programs, 1000)[0]:
        figure(f"{program.name}, peak resident with 1,000 points", program.peak_memory_mb, "MB", at_most=12)


def test_instructions_per_event(redis, programs, figure):
    """Class 1 analog events of 1,000 points, from PUBLISH to the response, and on to the records of the master."""
    count = 1000
    names, publisher, collector = start_pair(redis, programs, count, counted=("dnp3-publisher", "dnp3-collector"))

    with publisher.counting() as sent, collector.counting() as stored:
        redis.pipeline([("PUBLISH", f"{name}/in", f"{index + 1},0") for index, name in enumerate(names)])
        redis.wait_record(f"{names[-1]}/out", lambda record: record.value == count, timeout=callgrind.STARTUP)
    assert [redis.newest(f"{name}/out").value for name in names] == list(range(1, count + 1))
    figure("dnp3-publisher, class 1 analog events, PUBLISH to response", sent.instructions / count,
           "instructions per event", at_most=4000, yardstick="open stack 1,559; before 12,075")
    figure("dnp3-collector, a record stored per value read", stored.instructions / count, "instructions per value",
           at_most=COLLECTOR_TARGET, yardstick=COLLECTOR_BEFORE)


@pytest.mark.parametrize("count", [100, 1000, 10_000])
def test_publisher_memory_per_signal(redis, programs, figure, count):
    served = [point(f"p{index}", "analog", index, **{"class": 1}) for index in range(count)]
    program = programs.start("dnp3-publisher", {"links": [tcp_link(slaves=[outstation(served, unsol_classes="1")])]})
    redis.wait_subscribed(f"p{count - 1}/in")
    redis.pipeline([("PUBLISH", f"p{index}/in", f"{index},0") for index in range(count)])
    redis.wait_subscribed(f"p{count - 1}/in")
    figure(f"dnp3-publisher, peak resident with {count:,} signals", program.peak_memory_mb, "MB", at_most=14,
           yardstick="open stack 14.1 MB at 10,000; before 38 MB")
    if count == 10_000:
        figure("dnp3-publisher, resident after start with 10,000 signals", program.resident_memory_mb, "MB",
               at_most=12.5, yardstick="before 13.7 MB")


# The master counted on its own had no target: it must keep what the cuts won.
MASTER_BEFORE = "before 9,840"


def test_instructions_per_value_stored(redis, programs, figure):
    """Class 1 analog events of 1,000 points, from the outstation's fragments to the master's records."""
    count, rounds = 1000, 3
    names, _, collector = start_pair(redis, programs, count, counted=("dnp3-collector",))

    with collector.counting() as count_of:
        before = redis.calls("lpush")
        for round in range(rounds):
            redis.pipeline([("PUBLISH", f"{name}/in", f"{round * count + index + 1},0")
                            for index, name in enumerate(names)])
            redis.wait_record(f"{names[-1]}/out", lambda record, last=(round + 1) * count: record.value == last,
                              timeout=callgrind.STARTUP)
    # Events that the outstation reports waiting are read with the static data, and stored again: the records count.
    stored = redis.calls("lpush") - before
    assert [redis.newest(f"{name}/out").value for name in names] == list(range(2 * count + 1, 3 * count + 1))
    assert stored >= rounds * count
    figure("dnp3-collector alone, a record stored per value read", count_of.instructions / stored,
           "instructions per value", at_most=9500, yardstick=MASTER_BEFORE)
