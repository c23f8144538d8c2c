"""Builds configurations for the three IEC 60870-5 collectors.

A signal's records go to "<name>/out" and its commands to "<name>/in". A key given as None is left out.

    programs.start("iec104-collector", devices(station_104(signal("volts", 13, 100), status("link"))))
"""


def _given(keys):
    return {key: value for key, value in keys.items() if value is not None}


def _topics(name):
    return {"enable": True, "input_topic": f"{name}/in", "output_topic": f"{name}/out"}


def signal(name, asdu_type, address, **keys):
    return _topics(name) | {"name": name, "asdu_address": 1, "type": asdu_type, "address": address} | keys


def status(name, todo="communication_status"):
    return _topics(name) | {"todo": todo}


def _station(signals):
    return {"enable": True, "alias": "a", "protocol": "p", "time_sync_interval_sec": 3600, "gi_interval_sec": 600,
            "asdu_address": 1, "signals": list(signals)}


def _serial(port):
    return {"device": port, "baudrate": 9600, "databits": 8, "stopbits": 1, "parity": "none", "flowcontrol": "none",
            "link_address": 1, "poll_interval_ms": 10, "poll_timeout_ms": 5000, "poll_retry_count": 3}


def station_101(port, *signals, **keys):
    return _given(_station(signals) | _serial(port) | dict(link_size=1, asdu_size=1, cot_size=1, ioa_size=2) | keys)


def station_103(port, *signals, **keys):
    return _given(_station(signals) | _serial(port) | dict(serial_delay=1, poll_retry_delay_ms=10) | keys)


def station_104(*signals, **keys):
    link = dict(host="127.0.0.1", port=2404, rwt=8, swt=12, t1=15, t2=10, t3=20, asdu_size=2, cot_size=2, ioa_size=3)
    return _given(_station(signals) | link | keys)


def devices(*stations):
    return {"devices": list(stations)}
