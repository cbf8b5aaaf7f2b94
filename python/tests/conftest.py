"""Shared fixtures: the repository's data files and the skypasses program the package is compared with.

The tests import the installed package (run them from outside the source folder with the install
tree on PYTHONPATH); SATELLITE_SKYPASSES names the skypasses program to compare with (default: the
one on PATH), SATELLITE_SKYTRANSITS the skytransits program (default: the one beside it).
"""

import os
import shutil
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]
VERIFICATION = SOURCE / "tests" / "data" / "verification"
CATALOGUE = SOURCE / "examples" / "catalogue" / "active-2023-11.txt"
# The example observer of the README (Paris, 35 m) and a start inside the catalogue's epochs.
PARIS = (48.8566, 2.3522, 35.0)
START = "2023-11-19 00:00:00"


@pytest.fixture(scope="session")
def skypasses():
    program = os.environ.get("SATELLITE_SKYPASSES") or shutil.which("skypasses")
    if not program:
        pytest.skip("no skypasses program (set SATELLITE_SKYPASSES)")
    return program


@pytest.fixture(scope="session")
def skytransits():
    """The skytransits program: SATELLITE_SKYTRANSITS, else the one beside SATELLITE_SKYPASSES, else PATH's."""
    program = os.environ.get("SATELLITE_SKYTRANSITS")
    if not program and os.environ.get("SATELLITE_SKYPASSES"):
        program = str(Path(os.environ["SATELLITE_SKYPASSES"]).with_name("skytransits"))
    program = program or shutil.which("skytransits")
    if not program or not Path(program).exists():
        pytest.skip("no skytransits program (set SATELLITE_SKYTRANSITS)")
    return program


def catalogue_slice(count, first=0):
    """The text of `count` three-line element sets of the bundled catalogue from set `first`."""
    lines = CATALOGUE.read_bytes().splitlines(keepends=True)
    return b"".join(lines[3 * first : 3 * (first + count)])
