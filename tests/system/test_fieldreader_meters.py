"""M-Bus, IEC 62056-21 and Elgama meters, played from literal bytes."""

import functools
import operator
import struct
import termios
import threading
import time
from xml.etree import ElementTree

import pytest

from support.fieldreader import config, device, good_value, job, tag
from support.wire import TcpListener


def start(programs, protocol, jobs, *switches, **options):
    return programs.start("fieldreader", config(device(protocol, jobs, **options)), "-d", 7, *switches, ready=False)


def long_frame(body):
    body = bytes.fromhex(body)
    return bytes([0x68, len(body), len(body), 0x68]) + body + bytes([sum(body) & 0xFF, 0x16])


def telegram(records):
    return long_frame("08 05 72 78563412 2440 01 07 55 00 0000" + records)


RESET = "10 40 FF 3F 16"


def test_mbus_numbers_records_across_telegrams(redis, programs, serial_port):
    line = serial_port()
    tags = [tag(name, name) for name in ("0", "1", "2", "3", "-1")]
    start(programs, 9, [job("all", *tags)], device=line.path, baudrate=2400, address=5, timeout_ms=1000)
    for request, answer in [(RESET, b""),
                            ("10 7B 05 80 16", telegram("0213 FEFF 1F")[:-2] + b"\0\x16"),
                            ("10 7B 05 80 16", telegram("0213 FEFF 2F 0D13 03434241 1F")),
                            ("10 5B 05 60 16", telegram("0B13 563412 1F")),
                            ("10 7B 05 80 16", telegram(""))]:
        line.expect(request)
        for byte in bytes.fromhex(request) + answer:  # the echo first
            line.write(bytes([byte]))
    assert [good_value(redis, "0"), good_value(redis, "2")] == [-2, 123456]
    assert all("nt" in redis.wait_record(f"t/{name}") for name in ("1", "3", "-1"))


@pytest.mark.parametrize("protocol, options, request_bytes", [
    (9, {"baudrate": 2400, "address": 5, "parity": "EVEN"}, RESET),  # as M-Bus lines are
    (48, {"mode": "IEC", "slave_address": 1}, b"/?!\r\n"),            # a DLMS meter's line opens at 7E1
])
def test_a_line_with_parity_checks_it_on_input(redis, programs, serial_port, protocol, options, request_bytes):
    # A pseudo-terminal keeps no parity of its own, but it does keep the input flags that the program asked for.
    line = serial_port()
    start(programs, protocol, [job("all", tag("v", "1.8.0"))], device=line.path, timeout_ms=1000, **options)
    line.expect(request_bytes)
    assert termios.tcgetattr(line.terminal)[0] & termios.INPCK


def test_mbus_selects_by_secondary_address(redis, programs):
    listener = TcpListener(10001)
    program = start(programs, 10, [job("all", tag("v", "0"))], "--mbus", ip="127.0.0.1", port=10001,
                    address="1234567F24400107", timeout_ms=1000)
    for acknowledgement in ("E5 E5", "E5"):
        meter = listener.accept()
        meter.expect(RESET)
        meter.expect(long_frame("73 FD 52 7F563412 2440 01 07"))
        meter.write(acknowledgement)
    meter.expect("10 7B FD 78 16")
    meter.write(telegram("0113 07"))
    assert good_value(redis, "v") == 7
    assert "The address mask matches more than one device" in program.stdout


def test_mbus_answers_of_real_meters(redis, programs, reference_data):
    files = sorted((reference_data / "mbus-frames").glob("*.hex"))

    def serve(listener):
        while True:
            meter = listener.accept(timeout=None)
            try:
                meter.expect(RESET)
                meter.write("E5")
                while request := meter.read(5):
                    meter.write(files[request[2]].read_text() if request[1] == 0x7B else telegram(""))
            except (EOFError, OSError):
                meter.close()

    threading.Thread(target=serve, args=(TcpListener(10001),), daemon=True).start()
    devices = [device(10, [job("all")], f"m{n:02}", ip="127.0.0.1", port=10001, address=n, timeout_ms=30)
               for n in range(len(files))]
    program = programs.start("fieldreader", config(*devices), "-d", 7, "-j")
    for number, file in enumerate(files):
        values = [(record.findtext("Value") or "")[:127]
                  for record in ElementTree.parse(file.with_suffix(".xml")).iter("DataRecord")
                  if record.findtext("Function") != "More records follow"]
        program.wait_output(f"ID:{number} JOB:all RES: {'|'.join(values)} ")


BLOCK = b"\x021.8.0(001234.5*kWh)\r\nC.1.0(ABC)\r\n!\r\n\x03"
BCC = functools.reduce(operator.xor, BLOCK[1:])
IEC_JOBS = [job("all", tag("text", "C.1.0"), tag("absent", "2.8.0"), tag("energy", "1.8.0"))]


def test_iec_mode_c_changes_speed_and_checks_the_block(redis, programs, serial_port):
    line = serial_port()
    program = start(programs, 47, IEC_JOBS, "--iec62056_21", "-s", device=line.path, serialnumber=12345678, databits=8,
                    parity="NONE")
    for attempt, check in enumerate((BCC ^ 1, BCC), 1):
        line.expect(b"/?12345678!\r\n")
        assert termios.tcgetattr(line.terminal)[5] == termios.B300
        line.write(b"/ABC5XYZ\r\n")
        line.expect(b"\x06050\r\n")
        program.wait_output("baudrate set to 9600", attempt)
        line.write(BLOCK + bytes([check]))
    assert good_value(redis, "energy") == 1234.5
    assert "BCC mismatch." in program.stdout
    assert list(redis.wait_record("t/text").attributes) == ["nt"] and "ERROR" in redis.wait_record("t/absent")


def test_iec_mode_b_over_tcp_sends_no_acknowledgement(redis, programs):
    listener = TcpListener(4001)
    start(programs, 47, IEC_JOBS, device="unused", serialnumber=0, type="B", ip="127.0.0.1", port=4001)
    assert listener.accept().wait_closed() == b""
    meter = listener.accept()
    meter.expect(b"/?!\r\n")
    meter.write(b"/ABCEXYZ\r\n" + BLOCK + bytes([BCC]))
    assert good_value(redis, "energy") == 1234.5
    assert meter.wait_closed() == b""


def elgama(status, data):
    frame = bytes([len(data := bytes.fromhex(data)) + 11]) + bytes.fromhex("785634120000 00") + bytes([status]) + data
    crc = 0
    for byte in frame:
        crc ^= byte
        for _ in range(8):
            crc = crc >> 1 ^ (0xA001 if crc & 1 else 0)
    return frame + struct.pack("<H", crc)


def play_elgama(line, *exchanges):
    for code, data in exchanges:
        line.expect(elgama(1, code))
        line.write(elgama(1, code) + (elgama(5, "") if data is None else elgama(2, data)))


def test_elgama_waits_for_its_coefficients(redis, programs, serial_port):
    line, records = serial_port(), redis.subscribe("t/total")
    start(programs, 8, [job("000008", tag("beyond", "8|4"), tag("total", "8|0"), retry_counter=1)], device=line.path,
          baudrate=9600, id=12345678, meter_model=2)
    general = "0000212A 0F 15" + struct.pack("<ff", 100, 2).hex()
    totals = ("080000", "563412000000" * 4)
    play_elgama(line, ("000000", None), totals)
    assert "nt" in records.until(lambda record: "ERROR" in record)
    play_elgama(line, ("000000", general), ("000701", "00 0100 0100" + "0000007F" * 2), totals, ("000000", general))
    record = records.next()
    assert (record.value, record.time) == (2469120, time.mktime((2021, 1, 1, 0, 0, 0, 0, 0, time.localtime()[8])) * 1000)
    assert "nt" in redis.wait_record("t/beyond")


def test_an_elgama_clock_that_the_meter_has_lost_is_no_good_reading(redis, programs, serial_port):
    line = serial_port()
    start(programs, 8, [job("0000", tag("clock", "0|0"), retry_counter=1)], device=line.path, baudrate=9600,
          id=12345678, meter_model=2)
    general = "0000212A 0F 15" + struct.pack("<ff", 100, 2).hex()
    lost = "00000000 0F 15" + struct.pack("<ff", 100, 2).hex()
    play_elgama(line, ("000000", general), ("000701", "00 0100 0100" + "0000007F" * 2), ("0000", lost),
                ("000000", lost))
    clock = redis.wait_record("t/clock", lambda record: "ERROR" in record)
    assert "nt" in clock and clock["ERROR"] == "The meter's answer holds no value"
    assert "nt" in redis.wait_record("j/job", lambda record: record.time >= clock.time)


class SlowGama300:
    """A GAMA 300 meter that takes `delay` seconds over its answer to the request numbered `late` (from 0), and answers
    the rest at once. It answers one request after the other, as a meter does."""

    PAGES = {"000000": "0000212A 04 15" + struct.pack("<ff", 100, 2).hex(),  # clock and first coefficients
             "000701": "00 0100 0100" + "0000007F" * 2, "0A0001": "00000000 07"}

    def __init__(self, line, delay, late=0):
        self.line, self.delay, self.late = line, delay, late
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        for number in range(1 << 30):
            request = self.line.read(14, None)
            if number == self.late:
                time.sleep(self.delay)
            self.line.write(elgama(2, self.PAGES[request[9:12].hex().upper()]))


def test_an_elgama_answer_that_comes_late_answers_nothing(redis, programs, serial_port):
    line, records = serial_port(), redis.subscribe("t/phases")
    SlowGama300(line, 0.6)  # 0.2 s after the time-out
    start(programs, 8, [job("01000A", tag("phases", "A|0"), retry_counter=1)], device=line.path, baudrate=9600,
          id=12345678, meter_model=2, timeout_ms=400)
    # Taken as the answer to the next request, the late coefficients would be 4 phases, and the phases the clock.
    record = records.until(lambda record: "nt" not in record)
    assert (record.value, record.time) == (7, time.mktime((2021, 1, 1, 0, 0, 0, 0, 0, time.localtime()[8])) * 1000)


def test_an_elgama_answer_that_comes_late_answers_nothing_in_the_next_job(redis, programs, serial_port):
    line, records = serial_port(), redis.subscribe("t/phases")
    # The clock that the phases need comes late: the job fails, and its retry must not take the clock for its phases.
    SlowGama300(line, 0.6, late=3)
    start(programs, 8, [job("01000A", tag("phases", "A|0"), retry_counter=1)], device=line.path, baudrate=9600,
          id=12345678, meter_model=2, timeout_ms=400)
    values = [record.value for record in (records.until(lambda record: "nt" not in record) for _ in range(2))]
    assert values == [7, 7]


@pytest.mark.parametrize("count, value", [("01", 15), ("02", None), ("FF", None)])
def test_elgama_believes_no_count_beyond_the_block(redis, programs, serial_port, count, value):
    line, records = serial_port(), redis.subscribe("t/total")
    start(programs, 8, [job("0020", tag("total", "20|0"), retry_counter=1)], device=line.path, baudrate=9600,
          id=12345678, meter_model=1)
    play_elgama(line, ("2000", f"0000212A {count} 0000 000000800100036B 0A000000"))
    _, record = records.next(), records.next()
    assert (None if "nt" in record else record.value) == value


def test_meters_behind_a_converter(redis, programs):
    """Through an `endpoint`, where the line keeps its speed although mode C asks for another."""
    listener = TcpListener(4001)
    start(programs, 47, IEC_JOBS, device="unused", serialnumber=7, endpoint="tcp://127.0.0.1:4001")
    assert listener.accept().wait_closed() == b""  # opened a second time, as a TCP line is
    meter = listener.accept()
    meter.expect(b"/?7!\r\n")
    meter.write(b"/ABC5XYZ\r\n")
    meter.expect(b"\x06050\r\n")
    meter.write(BLOCK + bytes([BCC]))
    assert good_value(redis, "energy") == 1234.5

    listener = TcpListener(4002)
    start(programs, 8, [job("0020", tag("total", "20|0"))], device="unused", baudrate=9600, id=12345678,
          meter_model=1, endpoint="tcp://127.0.0.1:4002")
    play_elgama(listener.accept(), ("2000", "0000212A 01 0000 000000800100036B 0A000000"))
    assert good_value(redis, "total") == 15

    listener = TcpListener(4003)
    start(programs, 9, [job("all", tag("mbus", "0"))], device="unused", baudrate=2400, address=5, timeout_ms=300,
          endpoint="tcp://127.0.0.1:4003")
    meter = listener.accept()
    meter.expect(RESET)
    meter.expect("10 7B 05 80 16")
    meter.write(telegram("0113 07"))
    assert good_value(redis, "mbus") == 7
