"""What the peers of several protocols need to make their frames."""


def octets(data):
    """Bytes from bytes or from hexadecimal text."""
    return bytes.fromhex(data) if isinstance(data, str) else bytes(data)


def reflected_crc(data, polynomial, crc):
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = crc >> 1 ^ (polynomial if crc & 1 else 0)
    return crc


def fixed(body):
    """An FT1.2 frame of fixed length."""
    body = octets(body)
    return b"\x10" + body + bytes([sum(body) % 256, 0x16])


def variable(body):
    """An FT1.2 frame of variable length."""
    body = octets(body)
    return bytes([0x68, len(body), len(body), 0x68]) + body + bytes([sum(body) % 256, 0x16])
