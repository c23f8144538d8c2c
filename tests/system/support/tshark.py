"""Has tshark judge the bytes of a conversation.

A conversation is a list of (from_client, bytes). It is wrapped in one TCP connection to `port`; `decode_as` names the
dissector where the port does not, which also serves for serial frames ("iec60870_101").
"""

import struct
import subprocess


def capture(conversation, port):
    packets = [struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 101)]  # raw IP
    sequence = {True: 1, False: 1}
    for number, (from_client, data) in enumerate(conversation):
        ports = (49152, port) if from_client else (port, 49152)
        for start in range(0, len(data), 60000):
            segment = data[start:start + 60000]
            tcp = struct.pack(">HHIIBBHHH", *ports, sequence[from_client], sequence[not from_client], 0x50, 0x18,
                              65535, 0, 0)
            ip = struct.pack(">BBHIBBH8B", 0x45, 0, 40 + len(segment), 0, 64, 6, 0, 127, 0, 0, 1, 127, 0, 0, 1)
            packets.append(struct.pack("<IIII", number, 0, *[40 + len(segment)] * 2) + ip + tcp + segment)
            sequence[from_client] += len(segment)
    return b"".join(packets)


def run(conversation, port, *arguments, decode_as=None, preferences=()):
    command = ["tshark", "-n", "-r", "-", *arguments]
    command += ["-d", f"tcp.port=={port},{decode_as}"] if decode_as else []
    command += [word for preference in preferences for word in ("-o", preference)]
    result = subprocess.run(command, input=capture(conversation, port), capture_output=True)
    assert result.returncode == 0, result.stderr.decode()
    return result.stdout.decode(errors="replace")


def fields(conversation, port, names, where="tcp", **options):
    """One tuple of texts per packet that matches the display filter. Repeated fields are joined by commas."""
    arguments = ["-Y", where, "-T", "fields"] + [word for name in names for word in ("-e", name)]
    return [tuple(line.split("\t")) for line in run(conversation, port, *arguments, **options).splitlines()]


def assert_well_formed(conversation, port, protocol, **options):
    """No packet is malformed or draws an error, and the protocol's dissector did see the conversation."""
    faulty = "_ws.malformed or _ws.expert.severity >= error"
    rows = fields(conversation, port, ["frame.protocols", "_ws.malformed", "_ws.expert.severity"], **options)
    assert any(protocol in row[0].split(":") for row in rows), f"tshark saw no {protocol}: {rows[:3]}"
    if any(row[1] or "8388608" in row[2] for row in rows):
        raise AssertionError(run(conversation, port, "-V", "-Y", faulty, **options)[:6000])
