"""tshark reads the frames that libquorin-iec10x builds."""

import pytest

from support import tshark

TIME = 1700000000123  # 2023-11-14 22:13:20.123 UTC

# The types without a time tag, with three octets and with seven; a record; the fields that tshark must find.
FAMILIES = [
    ((1, 2, 30), "1,bl", {"siq.spi": "1", "siq.bl": "1", "siq.iv": "0"}),
    ((3, 4, 31), "2,sb", {"diq.dpi": "2", "diq.sb": "1", "diq.nt": "0"}),
    ((5, 6, 32), "-5,t,ov", {"vti.v": "-5", "vti.t": "1", "qds.ov": "1"}),
    ((7, 8, 33), "16909060,nt", {"bitstring": "0x04030201", "qds.nt": "1"}),  # shown in wire order
    ((9, 10, 34), "-16384,iv", {"normval": "-0.5", "qds.iv": "1"}),
    ((11, 12, 35), "-1234", {"scalval": "-1234", "qds.iv": "0"}),
    ((13, 14, 36), "12.5,er", {"float": "12.5", "qds.iv": "1", "qds.nt": "1"}),
    ((15, 16, 37), "-70000,cy,sq=5", {"bcr.count": "-70000", "bcr.sq": "5", "bcr.cy": "1", "bcr.ca": "0"}),
    ((21, None, None), "16384", {"normval": "0.5"}),
    ((45, None, 58), "1,se,qu=1", {"sco.on": "1", "sco.qu": "1", "sco.se": "1"}),
    ((46, None, 59), "2,qu=2", {"dco.on": "2", "dco.qu": "2", "dco.se": "0"}),
    ((47, None, 60), "1,qu=3", {"rco.up": "1", "rco.qu": "3"}),
    ((48, None, 61), "8192,se,ql=5", {"normval": "0.25", "qos.ql": "5", "qos.se": "1"}),
    ((49, None, 62), "300", {"scalval": "300", "qos.se": "0"}),
    ((50, None, 63), "-1.5", {"float": "-1.5"}),
    ((51, None, 64), "255", {"bitstring": "0xff000000"}),
    ((70, None, None), "0", {"coi_r": "0"}),
    ((100, None, None), "0,qoi=21", {"qoi": "21"}),
    ((None, None, 103), "0", {}),
]
MINUTES = [{}, {"cp24time.min": "13", "cp24time.ms": "20123", "cp24time.iv": "0"}, {
    f"cp56time.{name}": str(value)
    for name, value in dict(ms=20123, min=13, iv=0, hour=0, day=15, dow=3, month=11, year=23).items()
}]
SIZES_101 = [f"iec60870_101.{size}" for size in ("cot_len:2 octet", "asdu_addr_len:2 octet", "asdu_ioa_len:3 octet")]


@pytest.mark.parametrize("column, options", [(1, {}), (2, dict(decode_as="iec60870_101", preferences=SIZES_101))],
                         ids=["104", "101"])
def test_tshark_finds_the_intended_values(programs, column, options):
    arguments, expected = [], []
    for types, record, fields in FAMILIES:
        value, *attributes = record.split(",")
        for number, time in zip(types, MINUTES):
            if number:
                arguments += [number, ",".join([value, str(TIME), "ioa=66051", *attributes])]
                expected.append({"typeid": str(number), "causetx": "7", "addr": "513", "ioa": "66051"} | fields | time)

    output = programs.run("iec10x-encode", *arguments, env={"TZ": "EET-2"}).stdout
    frames = [(False, bytes.fromhex(line.split()[column])) for line in output.splitlines() if line.startswith("frames")]
    names = sorted({name for fields in expected for name in fields})
    rows = tshark.fields(frames, 2404, ["_ws.malformed"] + [f"iec60870_asdu.{name}" for name in names], **options)

    assert len(rows) == len(expected)
    for (malformed, *row), fields in zip(rows, expected):
        assert not malformed
        assert {name: text for name, text in zip(names, row) if name in fields} == fields
