from support.dnp3 import master, outstation, point, tcp_link

import callgrind

# It has no target of its own: it must keep what the cuts won.
BEFORE = "before 9,840"


def test_instructions_per_value_stored(redis, programs, figure):
    """Class 1 analog events of 1,000 points, from the outstation's fragments to the master's records."""
    count, rounds = 1000, 3
    names = [f"p{index}" for index in range(count)]
    served = [point(name, "analog", index, **{"class": 1}) for index, name in enumerate(names)]
    programs.start("dnp3-publisher", {"links": [tcp_link(slaves=[outstation(served, unsol_classes="1")])]})
    redis.wait_subscribed(f"{names[-1]}/in")
    polled = [{**signal, "input_topic": signal["name"] + "/command"} for signal in served]
    collector = callgrind.start(programs, "dnp3-collector",
                                {"links": [tcp_link(masters=[master(polled, unsol_classes="1")])]})
    redis.wait_record(f"{names[-1]}/out", lambda record: "cot" in record, timeout=callgrind.STARTUP)
    redis.publish("p0/in", "-1,0")
    redis.wait_record("p0/out", lambda record: record.value == -1, timeout=callgrind.STARTUP)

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
           "instructions per value", at_most=9500, yardstick=BEFORE)
