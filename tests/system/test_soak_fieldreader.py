"""fieldreader's meters and inverters on noisy serial lines. Each holds a counter beside its complement in one number.

The simulated devices answer only requests that arrive whole, and skip everything else, as a device on a bus does.
Of these protocols only Delta and Diehl write, and their devices take a command now and then; the others read.
"""

import functools
import itertools
import operator
import struct
import threading
import time

import pytest

from support import fieldreader
from support.cable import Noise, NoisySerialCable
from support.dlms_meter import DlmsMeter, crc
from support.inverters import (Simulator, delta_frame, diehl_frame, flag_frame, ginlong_frame, kostal_frame,
                               sma_channel, windlog_line, with_x25, x25)
from support.soak import SECONDS, Commands, Device, seeds, showing, soak_collector, weak

POLL_MS, ANSWER_MS = 5, 150
CYCLE = (POLL_MS + ANSWER_MS + 50) / 1000


class CountingDevice(Device):
    """A counter in the high 16 bits of a number and its complement in the low ones. The counter stays below 2**15,
    so that the number is the same signed or unsigned."""

    def hold(self):
        counter = self.next_value(1 << 15)
        self.keep(counter << 16 | counter ^ 0xFFFF)

    def __init__(self):
        super().__init__()
        self.taken = []

    def carried_out(self):
        return list(self.taken)

    def take(self, command, reply, refusal=None, every=4):
        """A reply to the write of one command, which the device carries out each time that it comes whole; with a
        refusal, it refuses every so many commands instead and carries them out not, as a busy device may."""
        def taken():
            if refusal and command % every == 0:
                return refusal
            self.taken.append(command)
            return reply
        return taken

    def answer(self, frame):
        """A reply that builds the frame around the newest number when it is sent."""
        def reply():
            self.exchanges += 1
            return frame(self.newest)
        return reply


# Delta and Diehl send a command's tag as its request, whatever the commanded value: each command has a switch of its
# own, whose request carries its number, so that the device knows which command it carries out.
SWITCHES = int(SECONDS * 2) + 20


def switch_tags(todo):
    return [fieldreader.tag(f"switch{number}", todo(f"{number >> 8:02X}|{number & 0xFF:02X}"))
            for number in range(1, SWITCHES)]


def switch_answers(device, request, reply, refusal=None):
    """request, reply and refusal make the frames of one command from the two bytes of its number."""
    answers = {}
    for number in range(1, SWITCHES):
        code = f"{number >> 8:02X} {number & 0xFF:02X}"
        answers[request(code)] = device.take(number, reply(code), refusal and refusal(code))
    return answers


def switch_commands(redis):
    def identify(channel):
        return None if channel.endswith("/in") else int(channel.removeprefix("t/switch"))
    return Commands(redis, lambda number: f"t/switch{number}/in", "t/switch*", text="{},0,cot=6", identify=identify)


def mbus_telegram(number):
    body = bytes.fromhex("08 05 72 78563412 2440 01 07 55 00 0000") + b"\x04\x13" + struct.pack("<I", number) + b"\x1F"
    return bytes([0x68, len(body), len(body), 0x68]) + body + bytes([sum(body) & 0xFF, 0x16])


class NoisyBusMeter(DlmsMeter):
    """Hears HDLC as a meter on a bus does: at a flag it reads the length, and drops a frame whose end, address or
    check sequences are wrong. Its energy register holds the device's newest number."""

    def __init__(self, device):
        super().__init__({"1.0.1.8.0.255": ("06 00000000", "0202 0F00 161E")})
        self.device, self.key = device, b"\0\3" + bytes([1, 0, 1, 8, 0, 255]) + b"\2"

    def _answer(self, apdu):
        self.device.exchanges += 1
        self.by_name[self.key] = b"\6" + struct.pack(">I", self.device.newest)
        return super()._answer(apdu)

    @staticmethod
    def _frames(stream):
        heard = b""
        while True:
            heard += stream.read_some(timeout=None)
            while (start := heard.find(b"\x7e")) >= 0 and len(heard) - start >= 3:
                heard = heard[start:]
                size = (heard[1] & 7) << 8 | heard[2]
                if heard[1] & 0xF0 != 0xA0 or size < 7:
                    heard = heard[1:]
                    continue
                if len(heard) < size + 2:
                    break
                frame = heard[:size + 2]
                if frame[-1] == 0x7E and frame[3:5] == b"\x03\x21" and frame[-3:-1] == crc(frame[1:-3]):
                    heard = heard[size + 1:]  # its closing flag may open the next one
                    yield frame
                else:
                    heard = heard[1:]


def iec_readout(number):
    block = b"\x021.8.0(%010d*kWh)\r\n!\r\n\x03" % number
    return block + bytes([functools.reduce(operator.xor, block[1:])])


def kostal_request(identifier):
    return kostal_frame(bytes.fromhex("62 DF A0 07 00 F0") + struct.pack("<I", identifier))


def kostal_answers(device):
    """A usable inverter without errors, whose battery cycles are the device's number."""
    def reply(value):
        return kostal_frame(bytes.fromhex("62 00 00 00 00") + struct.pack("<I", value))
    return {kostal_request(0x01000B00): reply(3), kostal_request(0x08000300): reply(0),
            kostal_request(0x08000400): reply(0), kostal_request(0x02000704): device.answer(reply)}


def dlms_meter(device, line):
    NoisyBusMeter(device).serve(line)


def sma_telegram(source, destination, control, packet, command, data=b""):
    return flag_frame(struct.pack(">HHHBBB", 0x4041, source, destination, control, packet, command) + data)


GET_DATA = 0x0B


def sma_inverter(device):
    """Found by its serial number at network address 0x0102; one counter channel, of signed 32-bit values. Its data
    reply comes in two packets, and the number is split between them: the first announces with packet counter 1 that
    one more follows, the request for it carries that counter, and the last has counter 0. A transfer is answered
    from the number held when it began, as a device answers one transfer from one reading."""
    address, channel_type, snapshot = 0x0102, 0x0409, []

    def request(packet, command, data=b""):
        return sma_telegram(0, address, 0, packet, command, data)

    def reply(packet, data):
        return sma_telegram(address, 0, 0x40, packet, GET_DATA, data)

    def first_packet():
        """Stamped with the second before: a stamp later than the last time broadcast is not taken for one."""
        device.exchanges += 1
        snapshot[:] = [device.newest]
        values = struct.pack(">H3x", channel_type) + struct.pack("<iIi", int(time.time()) - 1, 1, device.newest)
        return reply(1, values[:-2])

    def second_packet():
        device.exchanges += 1
        return reply(0, struct.pack("<i", snapshot[0])[-2:] if snapshot else b"")

    channels = sma_channel(1, channel_type, 2, b"Counter", struct.pack(">8sf", b"", 1))
    return {sma_telegram(0, 0, 0x80, 0, 2, struct.pack("<I", 0x12345678)):
                sma_telegram(address, 0, 0x40, 0, 2, struct.pack("<I", 0x12345678)),
            request(0, 9): sma_telegram(address, 0, 0x40, 0, 9, channels),
            request(0, GET_DATA, struct.pack(">HB", channel_type, 1)): first_packet,
            request(1, GET_DATA, struct.pack(">HB", channel_type, 1)): second_packet}


def kaco_reply(head, number, fcs):
    """A reply of the inverter at address 3 to command 0: its number in the first field. With `fcs`, four hexadecimal
    digits of the CRC of what precedes them end it; otherwise the tenth field is the 8-bit sum of what precedes it."""
    if fcs:
        text = b"*030 %d 486.8 1.00 " % number
        return head + text + b"%04X\r" % x25(text)
    text = b"*030 %d 486.8 1.00  627 236.0 n/a 558 24 17 " % number
    return head + text + bytes([sum(text) & 0xFF]) + b" 4000xi\r"


class KacoDevice(CountingDevice):
    """A reply whose check character would be a blank cannot be told from the blanks between its fields, by any
    reader: such a device holds no number whose reply would have one."""

    def __init__(self, fcs):
        super().__init__()
        self.fcs = fcs

    def hold(self):
        super().hold()
        while kaco_reply(b"", self.newest, self.fcs)[-9] == 0x20 and not self.fcs:
            super().hold()


def kaco_answers(device):
    return {b" #030\r": device.answer(lambda number: kaco_reply(b"\n", number, device.fcs))}


def windlog_data(number):
    return b"D\r\n" + windlog_line(b"3.5, 270, 5.1, 12.4, 81, 1013.2, %d" % number)


WINDLOG_HEADER = windlog_line(b' "Speed" , "Dir","Gust","Temp","Humidity","Pressure","Counter"')


def windlog_answers(device):
    """Wakes at ":" with ">", answers "E" with its header line, sets the units at "V" on the second try, and answers
    "D" with its echo and its newest data line."""
    units = itertools.chain([b"1\r\n"], itertools.repeat(b"2 m/s\r\n"))
    return {b":": b">", b"E": WINDLOG_HEADER, b"V": lambda: next(units),
            b"D": device.answer(windlog_data)}


def vbus_septet(data):
    return bytes(byte & 0x7F for byte in data) + bytes([sum((byte >> 7) << i for i, byte in enumerate(data))])


def vbus_checked(data):
    return data + bytes([(0x7F - sum(data)) & 0x7F])


def vbus_message(destination, source, command, payload):
    head = vbus_checked(struct.pack("<HHBHB", destination, source, 0x10, command, len(payload) // 4))
    return b"\xaa" + head + b"".join(vbus_checked(vbus_septet(payload[at:at + 4])) for at in range(0, len(payload), 4))


VBUS_FRAMES, VBUS_PAUSE = 40, 0.4


def vbus_controller(device, line):
    """Sends on its own, as a VBus master does: a message of 40 frames from 0x7E11 to 0x0010, command 0x0100, with
    the number in its last frame, then a pause longer than the 300 ms after which a reader takes its burst as whole."""
    def send():
        while True:
            payload = bytes(range(4 * (VBUS_FRAMES - 1))) + struct.pack("<I", device.newest)
            device.exchanges += 1
            line.write(vbus_message(0x0010, 0x7E11, 0x0100, payload))
            time.sleep(VBUS_PAUSE)
    threading.Thread(target=send, daemon=True).start()


# What each protocol's own check cannot tell apart: M-Bus has only an 8-bit sum over its frame, IEC 62056-21 an 8-bit
# XOR over its block (and no parity here). A single damaged byte
# always shows in it (or in the length and the stop byte), so the rate is kept low enough that two hits in one
# telegram (about one exchange in a thousand), of which at most one in 256 passes the sum, are not expected in a
# short soak; the complement would show one. A meter reads until its time-out, so M-Bus has fewer exchanges.
# Ginlong and Kostal have an 8-bit sum too, and the same low rate. Ginlong's reply has a fixed size and no end byte,
# so a byte sent twice pushes the sum out of place and passes one time in 256; it moves the number only among the
# first eight bytes, and that is not expected either. Ginlong leaves the last data byte out
# of its sum: the number sits at the start of the block. A Kostal job reads the status and both error words first,
# each exchange after a pause of 80 ms, so a poll takes about half a second and has fewer exchanges.
# A KACO reply with ten fields or more carries an 8-bit sum as the first character of its tenth field, and Windlog a
# decimal 8-bit sum of its line. Both are text, in which a digit dropped and the same digit sent twice elsewhere, or a
# bit set in one byte and cleared in another, leave the sum as it was: about one reply in 200 with two faults passes
# with another number. Windlog makes few exchanges, and the same low rate does; KACO makes some two thousand, so its
# rate is five times lower still: two faults in one reply come in about one soak in seven. VBus sums each frame of six
# bytes to 7 bits, so that a flip of bit 7 passes (it is masked away), and two faults in one frame pass one time in
# 128: at 1/300 that is well below one in a million messages. A KACO reply with fewer fields ends with an FCS and
# SMA-NET telegrams have one: the usual rate.
# Replies with two faults grow with the square of the rate and with the length of the soak, so weak() lowers a rate
# for a soak longer than CI's, to keep them as rare as they are there.
# Windlog and VBus end a burst after 300 ms of quiet, and a VBus master sends when it will, so each poll
# lasts about half a second and those soaks make fewer exchanges.
# Delta and Diehl read until the line has been quiet for 300 ms, so that each exchange lasts that long: a command
# every 60 steps of the soak (well over half a second) leaves room for the job between two, and a poll may wait for
# one command. With so few exchanges, and a CRC-16 over each telegram, they take more noise.
WRITE_STEPS, QUIET_CYCLE, QUIET_RATE = 60, 0.7, 1 / 60


CASES = {
    # fieldreader reads M-Bus until the meter is quiet, and publishes at the end of the poll: up to two polls after the
    # meter's answer.
    "mbus": dict(protocol=9, rate=weak(1 / 600), options=dict(address=5, baudrate=38400), timeout=30, cycle=0.5,
                 window=1.0,
                 jobs=[fieldreader.job("all", fieldreader.tag("counter", "0", "UNSIGNED32"))],
                 answers=lambda device: {"10 40 FF 3F 16": "E5", "10 7B 05 80 16": device.answer(mbus_telegram),
                                         "10 5B 05 60 16": device.answer(mbus_telegram)}),
    "delta": dict(protocol=29, rate=QUIET_RATE, options=dict(id=1, baudrate=19200), timeout=40, cycle=QUIET_CYCLE,
                  every_command=WRITE_STEPS,
                  jobs=[fieldreader.job("60||1", fieldreader.tag("counter", "0|4", "UNSIGNED32"),
                                        *switch_tags(lambda number: f"C0|01|{number}"))],
                  answers=lambda device: {"02 05 01 02 60 01 85 FC 03": device.answer(
                      lambda number: delta_frame(b"\x06\x01\x08\x60\x01" + struct.pack(">I", number) + b"\0\0")),
                      **switch_answers(device, lambda code: delta_frame(f"05 01 04 C0 01 {code}"),
                                       lambda code: delta_frame(f"06 01 04 C0 01 {code}"),
                                       lambda code: delta_frame(f"15 01 04 C0 01 {code}"))}),
    "diehl": dict(protocol=34, rate=QUIET_RATE, options=dict(source=1, destination=2, baudrate=19200), timeout=40,
                  cycle=QUIET_CYCLE, every_command=WRITE_STEPS,
                  jobs=[fieldreader.job("10|2", fieldreader.tag("counter", "0|4", "UNSIGNED32"),
                                        *switch_tags(lambda number: f"20|01|{number}"))],
                  answers=lambda device: {diehl_frame("00000002 00000001 10 02"): device.answer(
                      lambda number: diehl_frame(bytes.fromhex("00000001 00000002") + struct.pack(">I", number))),
                      **switch_answers(device, lambda code: diehl_frame(f"00000002 00000001 20 01 {code}"),
                                       lambda code: diehl_frame(f"00000001 00000002 20 01 {code}"))}),
    "aurora": dict(protocol=3, rate=1 / 300, options=dict(id=2, baudrate=19200), timeout=40, cycle=CYCLE, foreign=1 / 50,
                   jobs=[fieldreader.job("78", fieldreader.tag("counter", "78"))],
                   answers=lambda device: {with_x25("02 4E 00 00 00 00 00 00"): device.answer(
                       lambda number: with_x25(b"\0\6" + struct.pack(">I", number)))}),
    "comlynx": dict(protocol=27, rate=1 / 300, options=dict(network=17, subnet=18, address=3), timeout=40,
                    cycle=CYCLE, jobs=[fieldreader.job("1|2|1E", fieldreader.tag("counter"))],
                    answers=lambda device: {flag_frame("0001 1203 0A 01 C8 01 D0 02 1E 80 00000000"): device.answer(
                        lambda number: flag_frame(bytes.fromhex("1203 0001 0A 81 C8 01 D0 02 1E 07")
                                                  + struct.pack("<I", number)))}),
    "ginlong": dict(protocol=6, rate=weak(1 / 600), options=dict(id=1, baudrate=19200), timeout=40, cycle=CYCLE,
                    jobs=[fieldreader.job("", fieldreader.tag("counter", "A1|0|4"))],
                    answers=lambda device: {bytes.fromhex("7E 01 A1") + bytes(51) + bytes.fromhex("A2"): device.answer(
                        lambda number: ginlong_frame(1, struct.pack("<I", number)))}),
    "powerone": dict(protocol=28, rate=1 / 300, options=dict(serial=12345, type="CB"), timeout=40, cycle=CYCLE,
                     foreign=1 / 50,
                     jobs=[fieldreader.job("0C|03|{{SERIAL}}", fieldreader.tag("counter", "25", "UNSIGNED32"))],
                     answers=lambda device: {with_x25(b"\x0c\x03000012345".ljust(29, b"\0")): device.answer(
                         lambda number: with_x25(struct.pack(">13xB11xI32x", 3, number), "big"))}),
    "kostal": dict(protocol=45, rate=weak(1 / 600), options=dict(id=7), timeout=40, cycle=0.6,
                   jobs=[fieldreader.job("28", fieldreader.tag("counter", "28"))], answers=kostal_answers),
    "iec62056": dict(protocol=47, rate=weak(1 / 600), timeout=300, cycle=1.5,
                     options=dict(serialnumber=12345678, databits=8, parity="NONE"),
                     jobs=[fieldreader.job("all", fieldreader.tag("counter", "1.8.0"))],
                     answers=lambda device: {b"/?12345678!\r\n": b"/ABC5XYZ\r\n",
                                             b"\x06050\r\n": device.answer(iec_readout)}),
    # 1: a late first packet taken for the answer to the next transfer's, and joined to its last
    "sma-net": dict(protocol=4, rate=1 / 300, timeout=40, cycle=CYCLE, answers=sma_inverter, kept=[1],
                    options=dict(serialnumber=0x12345678, baudrate=19200, databits=8, stopbits=1, parity="none"),
                    jobs=[fieldreader.job("01|0409", fieldreader.tag("counter", "01|0409"))]),
    "kaco": dict(protocol=5, rate=1 / 300, options=dict(id=3), timeout=40, cycle=CYCLE, answers=kaco_answers,
                 device=lambda: KacoDevice(fcs=True), jobs=[fieldreader.job("30", fieldreader.tag("counter", "1"))]),
    "kaco-sum": dict(protocol=5, rate=weak(1 / 3000), options=dict(id=3), timeout=40, cycle=CYCLE, answers=kaco_answers,
                     device=lambda: KacoDevice(fcs=False),
                     jobs=[fieldreader.job("30", fieldreader.tag("counter", "1"))]),
    "windlog": dict(protocol=15, rate=weak(1 / 600), options={}, timeout=40, cycle=0.6, answers=windlog_answers,
                    jobs=[fieldreader.job("DATA", fieldreader.tag("counter", "Counter"))]),
    "vbus": dict(protocol=14, rate=weak(1 / 300), options=dict(master_address="7E11", slave_address="10"), timeout=1000,
                 cycle=2 * VBUS_PAUSE, serve=vbus_controller,
                 jobs=[fieldreader.job("100", fieldreader.tag("counter", f"{4 * (VBUS_FRAMES - 1)}|4"))]),
    "dlms": dict(protocol=48, rate=1 / 300, options=dict(slave_address=1, type="LN"), timeout=200, cycle=1.0,
                 jobs=[fieldreader.job("read", fieldreader.tag("counter", "1.0.1.8.0.255"))], serve=dlms_meter),
}


@pytest.mark.parametrize("name, seed", [(name, seed) for name in CASES for seed in seeds(*CASES[name].get("kept", ()))])
def test_fieldreader_on_a_noisy_serial_line(redis, programs, name, seed):
    case = CASES[name]
    noise = Noise(seed, rate=case["rate"], gap=ANSWER_MS / 10000)
    noise.calm()
    cable = NoisySerialCable("/dev/ttyS0", noise, foreign=case.get("foreign", 0))
    device = case.get("device", CountingDevice)()
    device.hold()
    if "serve" in case:
        case["serve"](device, cable.peer_end)
    else:
        Simulator(case["answers"](device)).serve(cable.peer_end)
    model = fieldreader.config(fieldreader.device(case["protocol"], [*case["jobs"], fieldreader.status_job()],
                                                  device=cable.path, scan_rate_ms=POLL_MS, timeout_ms=case["timeout"],
                                                  **case["options"]))
    program = programs.start("fieldreader", model, "-d", 4)
    redis.wait_record("t/counter", lambda record: "nt" not in record)
    commands = switch_commands(redis) if "every_command" in case else Commands(redis, "none", "none")
    soak_collector(redis, program, device, noise, window=case.get("window", case["cycle"]),
                   value_topic="t/counter", commands=commands,
                   healthy=showing(redis, "t/counter", device, "t/status"), period=case["cycle"],
                   timeout=case["timeout"] / 1000,
                   reading=lambda text: int(float(text)), every_command=case.get("every_command", 10**9))
