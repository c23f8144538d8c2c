"""The files in which the programs tell who is connected to a link."""

import json
from pathlib import Path

FOLDER = Path("/tmp/protocol_connections")


def read(name):
    return json.loads((FOLDER / name).read_text())


def hosts(name):
    return read(name)["hosts"]


def find(pattern):
    """The name of a file whose index is not known."""
    return next(FOLDER.glob(pattern)).name
