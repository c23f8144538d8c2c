from statistics import median

import callgrind


def test_record_cache_set(redis, programs, figure):
    # Both rates swing with where the scheduler puts the two processes, so they are measured in turns.
    runs = [(float(programs.run("record-cache-bench").stdout), redis.round_trips_per_second()) for _ in range(5)]
    rate, yardstick = map(median, zip(*runs))
    figure("RecordCache::Set, depth 1 and publish", rate / yardstick, "R", at_least=0.7,
           yardstick=f"R = {yardstick:,.0f} round trips/s")


def test_record_cache_set_instructions(redis, programs, figure):
    count, program = callgrind.run_within(programs, "quorin::RecordCache::Set(*RedisRecord const&*", "record-cache-bench")
    figure("RecordCache::Set, depth 1 and publish", count / 30000, "instructions per record", at_most=9000,
           yardstick="before 9,750; at first 17,591")
