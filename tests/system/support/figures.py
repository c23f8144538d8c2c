"""Collects what the benchmarks measure into one table."""

import pytest


@pytest.fixture
def figure(request):
    """figure(what, value, unit, at_least= or at_most=, yardstick=): one row. A missed target fails the benchmark."""
    missed = []

    def record(what, value, unit, at_least=None, at_most=None, yardstick=""):
        target = f">= {at_least:g}" if at_least is not None else f"<= {at_most:g}" if at_most is not None else ""
        met = (at_least is None or value >= at_least) and (at_most is None or value <= at_most)
        row = [what, f"{value:,.2f} {unit}", target, ("ok" if met else "MISSED") if target else "", yardstick]
        request.node.user_properties.append(("figure", row))
        if not met:
            missed.append(what)

    yield record
    assert not missed, f"targets missed: {missed}"


ROWS = []


def pytest_runtest_logreport(report):
    if report.when == "call":
        ROWS.extend(row for name, row in report.user_properties if name == "figure")


def pytest_terminal_summary(terminalreporter):
    if not ROWS:
        return
    table = [["what", "measured", "target", "", "yardstick"], *ROWS]
    widths = [max(map(len, column)) for column in zip(*table)]
    terminalreporter.section("figures")
    for row in table:
        terminalreporter.line("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())
