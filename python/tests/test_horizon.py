"""The observer's horizon and the refraction in the package: the passes against those of skypasses
--horizon/--refraction, every second of a pass above the horizon at its own azimuth (and the
second before and after below it), the horizon file's reader, and the refraction worked by hand."""

import subprocess

import numpy as np
import pytest

import satellite
from conftest import PARIS, START, catalogue_slice

STREET = [(0, 50), (80, 50), (86, 4), (94, 4), (100, 50), (260, 50), (266, 6), (274, 6), (280, 50)]
SETS = 150


@pytest.fixture(scope="module")
def catalogue():
    return satellite.read_catalogue(catalogue_slice(SETS, 400))


def horizon_file(tmp_path, points, name="street.txt"):
    path = tmp_path / name
    path.write_text("# a street\n" + "".join(f"{az} {el}\n" for az, el in points))
    return path


def test_reader_and_observer(tmp_path):
    path = horizon_file(tmp_path, STREET)
    points = satellite.read_horizon(path)
    assert points == [(float(a), float(e)) for a, e in STREET]
    street = satellite.Observer(*PARIS, horizon=points)
    assert street.horizon == points
    # Linear in azimuth: half way from (80, 50) to (86, 4), and from the last point round to the first.
    assert street.horizon_at([83, 90, 320, -40]).tolist() == pytest.approx([27, 4, 50, 50])
    assert satellite.Observer(*PARIS).horizon is None
    bad = tmp_path / "bad.txt"
    bad.write_text("0 5\n90 5\n130 2\n120 3\n")
    with pytest.raises(ValueError, match=r"bad.txt:4: azimuth 120 is not above the one before \(130\)"):
        satellite.read_horizon(bad)
    with pytest.raises(ValueError, match="point 2: azimuth 5 is not above the one before"):
        satellite.Observer(*PARIS, horizon=[(10, 1), (5, 1)])
    with pytest.raises(ValueError, match="elevation nan"):
        satellite.Observer(*PARIS, horizon=[(10, float("nan"))])
    with pytest.raises(TypeError):
        satellite.Observer(*PARIS, horizon="0 5")


def test_passes_equal_skypasses(skypasses, catalogue, tmp_path):
    path = horizon_file(tmp_path, STREET)
    (tmp_path / "sets.tle").write_bytes(catalogue_slice(SETS, 400))
    street = satellite.Observer(*PARIS, horizon=satellite.read_horizon(path))
    for refraction in (False, True):
        table = satellite.passes(catalogue, street, START, hours=24, min_elevation=0, refraction=refraction,
                                 pressure_hpa=980, temperature_c=-5)
        args = [skypasses, str(tmp_path / "sets.tle"), "--location", "48.8566,2.3522,35", "--start", START,
                "--hours", "24", "--min-elevation", "0", "--horizon", str(path), "--format", "csv",
                "--no-magnitudes"]
        if refraction:
            args += ["--refraction", "--pressure", "980", "--temperature", "-5"]
        rows = subprocess.run(args, capture_output=True, text=True, check=True).stdout.splitlines()[1:]
        assert len(rows) == len(table) > 20
        for row, record in zip(rows, table):
            fields = row.split(",")
            assert int(fields[0]) == record["satnum"]
            assert fields[2] == str(record["aos"]).replace("T", " ")
            assert fields[6] == "%.3f" % record["tca_el"]
            assert fields[7] == str(record["los"]).replace("T", " ")


def test_every_second_of_a_pass_is_above_the_horizon(catalogue):
    street = satellite.Observer(*PARIS, horizon=STREET)
    table = satellite.passes(catalogue, street, START, hours=24, min_elevation=0, refraction=True)
    by_number = {s.satnum: s for s in catalogue}
    checked = 0
    for record in table[:40]:
        if record["note"]:
            continue
        times = np.arange(record["aos"] - np.timedelta64(1, "s"), record["los"] + np.timedelta64(2, "s"),
                          np.timedelta64(1, "s"))
        az, el, _, _ = street.look_angles(by_number[record["satnum"]], times, refraction=True)
        up = el >= np.maximum(0, street.horizon_at(az))
        assert not up[0] and not up[-1]
        assert up[1:-1].all()
        assert el[1:-1].max() == record["tca_el"]
        checked += 1
    assert checked > 10


def saemundsson_deg(h, pressure=1010.0, temperature=10.0):
    """Saemundsson (1986) as published: 1.02 / tan(h + 10.3 / (h + 5.11)) arcminutes, h >= -1."""
    h = np.asarray(h, dtype=float)
    r = 1.02 / np.tan(np.radians(h + 10.3 / (h + 5.11))) / 60 * (pressure / 1010) * (283 / (273 + temperature))
    return np.where(h >= -1, r, 0.0)


def test_refraction_by_hand(catalogue):
    # Worked by hand: at 0 degrees 1.02 / tan(2.01566 deg) = 28.98 arcminutes; at 10 degrees 5.408.
    assert saemundsson_deg(0) * 60 == pytest.approx(28.98, abs=0.01)
    assert saemundsson_deg(10) * 60 == pytest.approx(5.408, abs=0.001)
    observer = satellite.Observer(*PARIS)
    low = max(catalogue, key=lambda s: s.mean_motion)  # a low orbit: many passes a day
    times = np.datetime64(START) + np.arange(0, 86400, 30).astype("timedelta64[s]")
    for pressure, temperature in ((1010, 10), (850, -20)):
        _, geometric, _, _ = observer.look_angles(low, times)
        _, apparent, _, _ = observer.look_angles(low, times, refraction=True, pressure_hpa=pressure,
                                                 temperature_c=temperature)
        assert (geometric > 10).any() and (np.abs(geometric) < 5).any() and (geometric < -1).any()
        assert apparent - geometric == pytest.approx(saemundsson_deg(geometric, pressure, temperature), abs=1e-12)
    with pytest.raises(ValueError, match="pressure_hpa"):
        observer.look_angles(low, times, refraction=True, pressure_hpa=2000)
