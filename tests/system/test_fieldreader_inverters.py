"""fieldreader against a simulated inverter, controller or logger of each kind."""

import http.server
import signal
import struct
import termios
import threading
import time

import pytest

from support import EXAMPLES, wait_for
from support.fieldreader import command, config, device, good_value, job, status_job, tag, wait_error
from support.inverters import (Simulator, delta_frame, diehl_frame, flag_frame, ginlong_frame, kostal_frame, raw,
                               sma_channel, windlog_line, with_x25, x25)
from support.wire import TcpListener

AURORA, SMA_NET, KACO, GINLONG, SOLPLUS, VBUS, WINDLOG, VESTAS, REDIS = 3, 4, 5, 6, 12, 14, 15, 17, 19
COMLYNX, POWERONE, DELTA, DIEHL, KOSTAL = 27, 28, 29, 34, 45
NT = "nan,nt"


@pytest.fixture
def line(serial_port):
    return serial_port()


@pytest.fixture
def start(redis, programs, line):
    """Starts fieldreader on one device, with every log line formatted."""
    def run(protocol, *jobs, ready=True, **options):
        model = config(device(protocol, list(jobs), **{"device": line.path} | options))
        switches = "-j -t -A -S -K -G -O -U -I -D -H --vestas --comlynx --powerone --kostal".split()
        return programs.start("fieldreader", model, "-d", 7, *switches, ready=ready)
    return run


def wait_tags(redis, **expected):
    """Waits until the tags are as given: a number, or a record's text without its time."""
    expected = {name: value if isinstance(value, str) else f"{value:f}" for name, value in expected.items()}
    for name, text in expected.items():
        redis.wait_record(f"t/{name}", lambda record: record.untimed == text)
    assert {name: redis.newest(f"t/{name}").untimed for name in expected} == expected


def check_refused(redis, simulator, request, name, replies):
    """Each reply takes the tag from good to not topical, with the given ERROR; the usual one brings it back."""
    usual = simulator[request]
    for reply, error in replies:
        good_value(redis, name)
        simulator[request] = reply
        wait_tags(redis, **{name: f"nan,ERROR={error},nt" if error else NT})
        simulator[request] = usual
    good_value(redis, name)


def damaged(frame, at):
    frame = bytearray(raw(frame))
    frame[at] ^= 1
    return bytes(frame)


def test_the_example(redis, programs, serial_port):
    Simulator({"02 3B 01 00 00 00 00 00 FF 2C": "00 06 43 66 80 00 35 A0"}).serve(serial_port("/dev/ttyS1"))
    programs.start("fieldreader", EXAMPLES / "fieldreader-inverters.json")
    redis.wait_record("tag/inv1/voltage/out", lambda record: record.value == 230.5)


def test_aurora(redis, start, line):
    volts = "02 3B 01 00 00 00 00 00 FF 2C"
    inverter = Simulator({volts: "00 06 43 66 80 00 35 A0",
                          with_x25("02 32 00 00 00 00 00 00"): with_x25("00 06 07 08 09 0A"),
                          with_x25("02 4C 02 00 00 00 00 00"): with_x25("00 06 FF FE 11 11"),
                          with_x25("02 4E 00 00 00 00 00 00"): with_x25("00 06 FF 00 00 01")}).serve(line)
    todos = {"state": "50|4", "short": "76|2", "energy": "78", "beyond": "50|5", "unknown": "12|0", "none": "x"}
    program = start(AURORA, job("59|1", tag("volts", "59|1"), tag("other", "59|2")),
                    *(job(todo, tag(name, todo)) for name, todo in todos.items()), id=2, baudrate=19200)

    wait_tags(redis, volts=230.5, other=NT, state=10, short=65534, energy=0xFF000001,
              beyond="nan,ERROR=Option is out of range,nt", unknown="nan,ERROR=Command 12 is not supported,nt",
              none="nan,ERROR=Command 0 is not supported,nt")
    assert "REQ: [2|78|0] RES: 4278190081 " in program.stdout and not inverter.skipped
    check_refused(redis, inverter, volts, "volts", [(with_x25("05 06 43 66 80 00"), "Returned state: 5"),
                                                    ("00 06 43 66 80 00 A0 35", "Response has invalid checksum!"),
                                                    ("00 06 43 66 80 00 35", "Incomplete response!")])


def sma_request(command_and_data, packet=0):
    return flag_frame(f"4041 0000 0102 00 {packet:02X} {command_and_data}")


def sma_reply(data, packet=0, source="0102"):
    return flag_frame(raw(f"4041 {source} 0000 40 {packet:02X} 00") + raw(data))


def test_sma_net(redis, start, line):
    def stamped():
        return sma_reply(raw("0409 000000") + struct.pack("<IIi", int(time.time()) - 300, 1, -8))

    analog = struct.pack(">8sff", b"V", 0.5, 1)
    channels = b"".join([sma_channel(1, 0x0109, 1, b" Upv ", analog), sma_channel(2, 0x0109, 1, b"~}", analog),
                         sma_channel(3, 0x0109, 1, b"Absent", analog),
                         sma_channel(1, 0x0409, 2, b"E-Total", struct.pack(">8sf", b"kWh", 0.25))])
    search = flag_frame("4041 0000 0000 80 00 02 78563412")
    second_page = sma_request("0B 0109 00", packet=1)
    inverter = Simulator({
        search: sma_reply("78563412"),
        sma_request("09"): sma_reply(channels[:60], packet=2),
        sma_request("09", packet=2): sma_reply(channels[60:]),
        sma_request("0B 0109 01"): sma_reply("0109 000000 0A00"),
        sma_request("0B 0109 00"): sma_reply("0109 000000 0A00", packet=1),
        second_page: sma_reply("7E00"),
        sma_request("0B 0409 00"): stamped,
    }).serve(line)
    start(SMA_NET, job("01|0109", tag("raw", "01|0109"), tag("last", "03|0109"), tag("mistyped", "01|0409")),
          job("#", tag("volts", "Upv"), tag("escaped", "~}"), tag("absent", "Absent"), tag("unknown", "Upv2"),
              tag("total", "E-Total")),
          serialnumber=0x12345678, baudrate=1200, databits=8, stopbits=1, parity="none")

    wait_tags(redis, raw=10, last=10, mistyped="nan,ERROR=Incorrect channel type,nt", volts=6, escaped=64, absent=NT,
              unknown=NT, total=-2)
    assert inverter.skipped.startswith(raw("7E FF03 4041 0000 0000 80 00 0A"))
    check_refused(redis, inverter, second_page, "volts", [
        (damaged(sma_reply("7F00"), 12), ""),  # now a flag in mid-telegram
        (sma_reply("7E00", source="0103"), "Response from another device: 259"),
        (sma_reply(bytes(255), packet=1), "Response is too long")])
    assert inverter.requests.count(search) == inverter.requests.count(sma_request("09")) == 1


def test_a_late_first_packet_of_sma_net_is_joined_to_no_later_transfer(redis, start, line):
    """The inverter answers a data request in two packets, the first one too late once: it waits on the line until
    the next try, which must not take it for its own first packet and join it to its own second."""
    def packets(number):
        values = raw("0409 000000") + struct.pack("<iIi", int(time.time()) - 1, 1, number)
        return sma_reply(values[:-2], packet=1), sma_reply(values[-2:])

    late, later = packets(0x11112222), packets(0x33334444)
    firsts = iter([late[0]])

    def first():
        """Past the time-out of 200 ms, and long before the next try."""
        if reply := next(firsts, None):
            time.sleep(0.4)
            return reply
        return later[0]

    channels = sma_channel(1, 0x0409, 2, b"Counter", struct.pack(">8sf", b"", 1))
    Simulator({flag_frame("4041 0000 0000 80 00 02 78563412"): sma_reply("78563412"),
               sma_request("09"): sma_reply(channels), sma_request("0B 0409 01"): first,
               sma_request("0B 0409 01", packet=1): later[1]}).serve(line)
    records = redis.subscribe("t/value")
    start(SMA_NET, job("01|0409", tag("value", "01|0409", "UNSIGNED32")), serialnumber=0x12345678, baudrate=9600,
          databits=8, stopbits=1, parity="none", timeout_ms=200, poll_delay_ms=600)

    wait_tags(redis, value=0x33334444)
    assert {text.split(",")[0] for _, text in records.drain()} <= {"nan", f"{0x33334444:f}"}


def test_kaco(redis, start, line):
    def with_checksum(head):
        return b"\n" + head + bytes([sum(head) & 0xFF]) + b" 4000xi\r"

    def with_sum(wanted):
        heads = (b"*030   4 486.8 %d.%02d  627 236.0 n/a 558 24 %d " % (n % 99, n % 97, n) for n in range(99999))
        return with_checksum(next(head for head in heads if sum(head) & 0xFF == wanted))

    short = b"*032 12 34.5 "
    inverter = Simulator({b" #030\r": with_sum(ord("4")), b" #032\r": short + b"%04X\r" % x25(short),
                          b" #033\r": b"*073 12 34  56\r"}).serve(line)
    program = start(KACO, job("30", tag("volts", "2"), tag("text", "6"), tag("zeroth", "0")), job("#", tag("sub", "2")),
                    job("33!", tag("unchecked", "3"), tag("missing", "4")), id=3, subid=2)

    wait_tags(redis, volts=486.8, text=NT, zeroth=NT, sub=34.5, unchecked=56, missing=NT)
    assert "REQ: ID:3 SUB:51 JOB:33! RES: *073|12|34|56 " in program.stdout
    for usual in (with_sum(0x11), with_sum(0x0D)):
        inverter[b" #030\r"] = usual
        check_refused(redis, inverter, b" #030\r", "volts", [(damaged(usual, 11), "")])
    check_refused(redis, inverter, b" #030\r", "volts", [(with_checksum(b"*040 1 2 3 4 5 6 7 8 9 "), ""),
                                                         (b"*030" + b" 1" * 300 + b"\r", "")])


def test_ginlong(redis, start, line):
    block = struct.pack("<HH12xH28xi", 2300, 15, 0x1311, -2**31)
    request = raw("7E 01 A1") + bytes(51) + raw("A2")
    inverter = Simulator({request: b"\x00\xff" + ginlong_frame(1, block)}).serve(line)
    settings = termios.tcgetattr(line.terminal)
    todos = {"word": "A1|10|2", "long": "A1|2E|4", "product": "A1|64|2", "beyond": "A1|2F|4", "malformed": "10|2"}
    program = start(GINLONG, job("", *(tag(*item) for item in todos.items())), id=1, baudrate=2400)

    wait_tags(redis, word=0x1311, long=-2**31, product=34500, beyond=NT, malformed=NT)
    check_refused(redis, inverter, request, "word",
                  [(ginlong_frame(2, block), ""), (damaged(ginlong_frame(1, block), 20), "")])
    program.stop()
    assert termios.tcgetattr(line.terminal) == settings


def test_a_silent_or_unplugged_terminal_fails_its_job(redis, start, line):
    program = start(KACO, job("30", tag("volts", "1")), status_job(), id=3, ext_device=1, timeout=20000)
    line.expect(b"#030\r\n")
    program.wait_output("No data received")
    line.unplug()
    program.wait_output("Could not connect")
    assert redis.newest("t/status").value == 2


def test_solplus(redis, start):
    def row(*cells):
        return "<tr>" + "".join(f"<td>{cell}</td>" for cell in cells) + "</tr>\r\n"

    class Page(http.server.BaseHTTPRequestHandler):
        served = "/values.html"

        def do_GET(self):
            self.send_response(200 if self.path == Page.served else 404)
            self.end_headers()
            self.wfile.write((row("Pac", 1234.5, "W", "x") + row("Udc", 300, "V") + row("E", "n/a", "", "")).encode())

    threading.Thread(target=http.server.HTTPServer(("127.0.0.1", 80), Page).serve_forever, daemon=True).start()
    start(SOLPLUS, job("", tag("power", "Pac"), tag("short", "Udc"), tag("text", "E")),
          url="http://127.0.0.1/values.html")
    wait_tags(redis, power=1234.5, short=NT, text=NT)
    Page.served = None
    wait_tags(redis, power=NT)


def test_vbus(redis, start, line):
    todos = {"word": "0|2", "masked": "0|4|255", "beyond": "3|2", "malformed": "0"}
    program = start(VBUS, job("100", *(tag(*item) for item in todos.items()), retry_counter=1), master_address="7E11",
                    slave_address="10", timeout_ms=600000, ready=False)
    line.write("01 02 AA 10 00 11 7E 10 00 01 01 4E 01 02 03 04 05 70 AA 10")
    wait_tags(redis, word=641, masked=129, beyond=NT, malformed=NT)

    line.write("AA 10 00 12 7E 10 00 01 01 4D 09 02 03 04 05 68")
    program.wait_output("Device address or command mismatch")
    wait_tags(redis, word=NT)
    assert not line.readable(0)


def test_windlog(redis, start, line):
    header = windlog_line(b' "Speed" , "Dir","Gust"')
    headers, units = iter([damaged(header, 3), header]), iter([b"1\r\n", b"2 m/s\r\n"])
    logger = Simulator({b":": b">", b"E": lambda: next(headers), b"V": lambda: next(units), b"T": b"T\r\n 12.7V\r\n",
                        b"D": b"D\r\n" + windlog_line(b"3.5, 270")}).serve(line)
    program = start(WINDLOG, job("DATA", *(tag(name, name) for name in ["Speed", "Dir", "Gust", "Rain"])),
                    job("VOLTAGE", tag("supply")), job("RAIN", tag("odd")))

    wait_tags(redis, Speed=3.5, Dir=270, Gust=NT, Rain=NT, supply=12.7)
    program.wait_output("Unknown job")
    check_refused(redis, logger, b"D", "Speed", [(damaged(windlog_line(b"3.5, 270"), 0), "")])
    assert [logger.requests.count(request) for request in (b"E", b"V")] == [2, 2]


def test_vestas_through_a_converter(redis, start):
    request = "E5 A7 CD 01 02 02 10 20 00 35"
    turbine = Simulator({request: "00 00 00 02 01 02 FF FE 07 02 09"}).listen(TcpListener(4001))
    start(VESTAS, job("10|20", tag("word", "0", "SIGNED16"), tag("third", "2", "UNSIGNED8"),
                      tag("across", "2", "SIGNED16")),
          master_address=1, slave_address=2, endpoint="tcp://127.0.0.1:4001")
    wait_tags(redis, word=-2, third=7, across=NT)
    check_refused(redis, turbine, request, "word",
                  [("00 00 00 03 01 02 FF FE 07 02 0A", ""), ("00 00 00 02 01 02 FF FE 07 09 02", "")])


def test_redis_lists(redis, start):
    redis("LPUSH", "plc/pump", "1,1", "12.5,1600000000000,nt")
    redis("LPUSH", "plc/bad", "words")
    start(REDIS, job("pump", tag("copy")), job("bad", tag("bad")), job("later", tag("later"), name="later"),
          prefix="plc/")

    redis.wait_record("t/copy", lambda record: record.text == "12.500000,1600000000000,nt")
    wait_error(redis, "bad", "stod")
    assert "nt" in redis.subscribe("j/later").next()
    redis("LPUSH", "plc/later", "7,0")
    redis.wait_record("t/later", lambda record: record.value == 7 and record.time > 0)


def test_the_list_reader_ends_or_goes_on_after_a_redis_restart(redis, start):
    """The reader has a Redis client of its own, besides the program's."""
    redis("LPUSH", "plc/pump", "1,1")
    program = start(REDIS, job("pump", tag("copy")), prefix="plc/")
    redis.wait_record("t/copy", lambda record: record.value == 1)
    redis.restart()

    redis("DEL", "t/copy")
    redis("LPUSH", "plc/pump", "2,2")
    wait_for(lambda: not program.running or redis("LINDEX", "t/copy", 0), "an exit or a record")
    if program.running:
        redis.wait_record("t/copy", lambda record: record.text == "2.000000,2")
    assert program.running or program.status != 0


def test_comlynx(redis, start, line):
    def reply(type_and_value, source="1203"):
        return flag_frame(f"{source} 0001 0A 81 C8 01 D0 02 1E {type_and_value}")

    # The value's unused upper half is chosen so that the last byte of the FCS needs an escape.
    stuffed = next(frame for n in range(65536) if (frame := reply(f"03 FFFF {n:04X}")).endswith(b"}^~"))
    request = flag_frame("0001 1203 0A 01 C8 01 D0 02 1E 80 00000000")
    inverter = Simulator({request: stuffed}).serve(line)
    program = start(COMLYNX, job("1|2|1E", tag("value")), network=17, subnet=18, address=3, timeout_ms=400)

    wait_tags(redis, value=-1)
    for refused, said in [(flag_frame("1203 0001 01 A1 A0"), "Error response: Missing CAN reply"),
                          (reply("03 FFFF 0000", source="1204"), "Invalid source"), (reply("00 00000000"), "RES: nan")]:
        inverter[request] = refused
        program.wait_output(said)
        wait_tags(redis, value=NT)
        inverter[request] = stuffed
        wait_tags(redis, value=-1)


def test_powerone(redis, start, line):
    def data(marker):
        return struct.pack(">13xB3xHHH37xB", marker, 1000, 100, 4, 9)

    request = with_x25(b"\x0c\x03000012345".ljust(29, b"\0"))
    inverter = Simulator({request: with_x25(data(3), "big")}).serve(line)
    offsets = {"power": 17, "volts": 19, "amps": 21, "across": 60, "malformed": "abc"}
    tags = [tag(name, str(offset), "UNSIGNED16") for name, offset in offsets.items()]
    start(POWERONE, job("0C|03|{{SERIAL}}", *tags, tag("last", "60", "UNSIGNED8")), serial=12345, type="CB")

    wait_tags(redis, power=78, volts=36.2441, amps=43.14, across=NT, malformed=NT, last=9)
    check_refused(redis, inverter, request, "volts", [(with_x25(data(3)), "")])
    inverter[request] = with_x25(data(2), "big")
    wait_tags(redis, volts="0.000000,nt")


@pytest.mark.parametrize("protocol, todo, place, options, asked, reply", [
    (AURORA, "78", "78", dict(id=2, baudrate=19200), with_x25("02 4E 00 00 00 00 00 00"),
     lambda number: with_x25(b"\0\6" + struct.pack(">I", number))),
    (POWERONE, "0C|03|{{SERIAL}}", "25", dict(serial=12345, type="CB"), with_x25(b"\x0c\x03000012345".ljust(29, b"\0")),
     lambda number: with_x25(struct.pack(">13xB11xI32x", 3, number), "big")),
], ids=["aurora", "powerone"])
def test_a_byte_added_to_a_reply_of_a_fixed_size_spoils_no_later_one(redis, start, line, protocol, todo, place,
                                                                      options, asked, reply):
    """The first reply has its last byte twice, as a noisy line may deliver it."""
    replies = iter([reply(4660) + reply(4660)[-1:]])
    Simulator({asked: lambda: next(replies, reply(4661))}).serve(line)
    start(protocol, job(todo, tag("value", place, "UNSIGNED32")), **options)
    wait_tags(redis, value=4661)


def test_delta(redis, start, line):
    request, write = "02 05 01 02 60 01 85 FC 03", delta_frame("05 01 03 0D 80 01")
    data = "60 01 FFFE 3FC00000"
    inverter = Simulator({request: delta_frame(f"06 01 08 {data}"), write: delta_frame("06 01 02 0D 80")}).serve(line)
    start(DELTA, job("60||1", tag("signed", "0|2", "SIGNED16"), tag("float", "2|4"), tag("few", "0|2"),
                     tag("masked", "0|2|F0", "SIGNED16"), tag("crc", "6|2", "UNSIGNED16"),
                     tag("switch", "0D|80|1", pulse_short_time_ms=1)),
          id=1, baudrate=19200)

    wait_tags(redis, signed=-2, float=1.5, masked=0xF0, few=NT, crc=NT)
    assert command(redis, "switch", 55) and inverter.requests.count(write) == 1
    assert command(redis, "switch", 1, "qu=1") and inverter.requests.count(write) == 3
    inverter[write] = delta_frame("15 01 02 0D 80")
    assert not command(redis, "switch", 1) and inverter.requests.count(write) == 4
    check_refused(redis, inverter, request, "signed", [
        (delta_frame(f"06 02 08 {data}"), "Wrong transaction received (slave address didn't match)"),
        (damaged(delta_frame(f"06 01 08 {data}"), 7), "Response parsing failed.")])


def test_diehl(redis, start, line):
    request = diehl_frame("00000002 00000001 10 02")
    inverter = Simulator({request: diehl_frame("00000001 00000002 10 03 FFFE")}).serve(line)
    start(DIEHL, job("10|2", tag("escaped", "0|2", "UNSIGNED16"), tag("signed", "2|2", "SIGNED16"),
                     tag("masked", "0|2|FF", "UNSIGNED16")), source=1, destination=2, baudrate=19200)

    wait_tags(redis, escaped=0x1003, signed=-2, masked=NT)
    check_refused(redis, inverter, request, "signed", [
        (diehl_frame("00000001 00000003 10 03 FFFE"), "Wrong transaction received (slave address didn't match)")])


def kostal_request(identifier):
    return kostal_frame(raw("62 DF A0 07 00 F0") + struct.pack("<I", identifier))


def kostal_reply(layout, value):
    return kostal_frame(raw("62 00 00 00 00") + struct.pack(layout, value))


def test_kostal(redis, start, line):
    status, error1, error2, power, amps, today = map(
        kostal_request, [0x01000B00, 0x08000300, 0x08000400, 0x04000100, 0x04000201, 0x0F000202])
    inverter = Simulator({status: kostal_reply("<I", 3), error1: kostal_reply("<I", 0), error2: kostal_reply("<I", 0),
                          power: kostal_reply("<f", 1500.5), amps: kostal_reply("<f", 2),
                          today: kostal_reply("<f", 1)}).serve(line)
    todos = {"power": "32", "amps": "33", "unknown": "89", "today": "99", "unasked": "34"}
    start(KOSTAL, job("32|33|89|99|x|34", *(tag(*item) for item in todos.items())), status_job(), id=7)

    wait_tags(redis, power=1500.5, amps=2, unknown=NT, today=NT, unasked="nan,ERROR=map::at,nt")
    assert inverter.requests[:6] == [status, error1, error2, power, amps, today] and not inverter.skipped
    check_refused(redis, inverter, error2, "power", [(kostal_reply("<I", 1), "")])
    inverter[status] = kostal_reply("<I", 6)
    wait_tags(redis, power=NT)
    assert "nt" not in redis.subscribe("j/job").next()

    for request in (status, error1, error2):
        inverter[request] = kostal_reply("<H", 0)
    redis.wait_record("t/status", lambda record: record.value == 2)


def test_a_silent_kostal_inverter_fails_its_job(redis, start):
    start(KOSTAL, job("32", tag("power", "32")), status_job(), id=7, timeout_ms=20)
    wait_error(redis, "power", "No valid response")
    redis.wait_record("t/status", lambda record: record.value == 2)


@pytest.mark.parametrize("protocol", [AURORA, SMA_NET, COMLYNX, POWERONE, WINDLOG, KOSTAL])
def test_a_stop_in_the_middle_of_a_read_is_no_failure_of_the_device(redis, start, line, protocol):
    program = start(protocol, job("50|1|2"), status_job(), ready=False, timeout_ms=600000, id=1, serialnumber=1,
                    network=1, subnet=1, address=1, baudrate=9600, databits=8, stopbits=1, parity="none")
    line.read(1)
    assert program.stop() == signal.SIGTERM
    assert "nt" in redis.newest("t/status") and "Interrupted" not in program.stdout
