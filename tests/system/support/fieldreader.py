"""Builds configurations for fieldreader, and commands its tags.

A tag's records go to "t/<name>" and its commands to "t/<name>/in"; a job's record goes to "j/<name>".

    config(device(protocol=3, jobs=[job("59|1", tag("volts", "59|1"))], DEVICE=line.path, ID=2))
"""

import itertools

_stamps = itertools.count(1)


def tag(name, todo="", number_format="FLOAT", **keys):
    topics = {"input_topic": f"t/{name}/in", "output_topic": f"t/{name}"}
    return {"enable": True, "name": name, "todo": todo, "number_format": number_format, **topics, **keys}


def job(todo, *tags, name="job", **keys):
    return {"name": name, "todo": todo, "output_topic": f"j/{name}", "tags": list(tags), **keys}


def status_job(name="status"):
    """Puts the device's communication status on "t/<name>"."""
    return job("device_status", tag(name, "communication_status"), name=name)


def device(protocol, jobs, alias="dev", job_input_topic="", **options):
    """Options may be in any case. They default to fast polling and a patient time-out; None leaves one out."""
    defaults = {"scan_rate_ms": 100, "poll_delay_ms": 0, "timeout_ms": 5000, "serial_close_delay": 0}
    options = defaults | {key.lower(): value for key, value in options.items()}
    options = {key: value for key, value in options.items() if value is not None}
    return {"alias": alias, "name": alias, "enable": True, "protocol": protocol, "options": options, "jobs": jobs,
            "job_input_topic": job_input_topic}


def config(*devices):
    return {"devices": list(devices)}


def good_value(redis, name):
    """Waits until the tag has a valid value."""
    return redis.wait_record(f"t/{name}", lambda record: "nt" not in record).value


def wait_error(redis, name, text):
    """Waits until the tag is not topical with an ERROR that contains the text."""
    return redis.wait_record(f"t/{name}", lambda record: "nt" in record and text in record.attributes.get("ERROR", ""))


def command(redis, name, value, attributes=""):
    """Sends a command, checks its echo, and tells whether its termination was positive."""
    feedback, stamp = redis.subscribe(f"t/{name}"), next(_stamps)
    redis.publish(f"t/{name}/in", f"{value},{stamp},cot=6{',' if attributes else ''}{attributes}")
    echo, result = (feedback.until(lambda record: record.time == stamp) for _ in range(2))
    assert (echo["cot"], result["cot"]) == ("7", "10") and "cotn" not in echo
    return "cotn" not in result
