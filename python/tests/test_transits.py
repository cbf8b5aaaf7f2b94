"""satellite.transits: the rows of skytransits, its errors, and the sizes of the observers' list."""

import csv
import io
import subprocess
import warnings

import numpy as np
import pytest

import satellite
from conftest import CATALOGUE, PARIS

SPAN = dict(start="2023-11-10 00:00:00", days=30)


def _cell(value, kind, decimals):
    """A field as skytransits' CSV writes it."""
    if kind == "time":
        centis = (value.astype("datetime64[us]").astype(np.int64) + 5000) // 10000
        seconds, rest = divmod(int(centis), 100)
        return str(np.datetime64(seconds, "s")).replace("T", " ") + f".{rest:02d}"
    if kind == "bool":
        return "yes" if value else "no"
    if isinstance(value, float) and np.isnan(value):
        return ""
    text = f"{value:.{decimals}f}"
    return text[1:] if text.startswith("-") and set(text[1:]) <= set("0.") else text


# The CSV's columns: how each is written.
COLUMNS = {
    "lat": ("f", 6), "lon": ("f", 6), "distance_km": ("f", 3), "bearing_deg": ("f", 1), "band_km": ("f", 3),
    "separation_arcmin": ("f", 2), "duration_s": ("f", 2), "body_el": ("f", 3), "body_az": ("f", 3),
    "range_km": ("f", 1), "size_arcsec": ("f", 1), "illumination": ("f", 3), "sun_el": ("f", 3),
    "central_time": ("time", 0), "separation_time": ("time", 0), "transit": ("bool", 0),
}


@pytest.mark.parametrize("body", ["both", "sun"])
def test_rows_equal_skytransits(skytransits, body):
    catalogue = satellite.read_catalogue(CATALOGUE)
    stations = [s for s in catalogue if s.satnum in (25544, 20580)]
    dimensions = satellite.read_dimensions(satellite.bundled_magnitudes_path() or CATALOGUE.parents[2] / "data" / "qs.mag")
    table = satellite.transits(stations, satellite.Observer(*PARIS), radius_km=1000, body=body, threads=2,
                               dimensions=dimensions, **SPAN)
    assert table.dtype.names == tuple(name for name, _ in satellite.TRANSIT_DTYPE_FIELDS)
    run = subprocess.run(
        [skytransits, str(CATALOGUE), "--location", ",".join(map(str, PARIS)), "--start", SPAN["start"], "--days",
         "30", "--satellite", "25544,20580", "--radius", "1000", "--body", body, "--format", "csv"],
        capture_output=True, text=True, check=True)
    rows = list(csv.DictReader(io.StringIO(run.stdout)))
    assert len(rows) == len(table) > 10
    for record, row in zip(table, rows):
        assert str(record["satnum"]) == row["satnum"]
        assert record["name"] == row["name"]
        assert record["body"] == row["body"]
        for name, (kind, decimals) in COLUMNS.items():
            value = record[name]
            value = value if kind in ("time", "bool") else float(value)
            assert _cell(value, kind, decimals) == row[name], name
    assert np.all(np.diff(table["central_time"].astype(np.int64)) >= 0)
    hst = table[table["satnum"] == 20580]
    assert len(hst) > 0 and np.allclose(hst["size_arcsec"], 13.3 / 1000 / hst["range_km"] * 206264.806)
    assert np.all(np.isnan(table[table["satnum"] == 25544]["size_arcsec"]))


def test_bad_arguments():
    catalogue = satellite.read_catalogue(CATALOGUE)
    iss = [s for s in catalogue if s.satnum == 25544]
    here = satellite.Observer(*PARIS)
    for kwargs, error in [
        (dict(days=31), ValueError), (dict(days=0), ValueError), (dict(days=1, hours=2), ValueError),
        (dict(hours=721), ValueError), (dict(body="venus"), ValueError), (dict(radius_km=0), ValueError),
        (dict(radius_km=1001), ValueError), (dict(threads=0), ValueError), (dict(max_age=-1), ValueError),
        (dict(days="7"), TypeError), (dict(dimensions=[1]), TypeError), (dict(threads=1.5), TypeError),
    ]:
        with pytest.raises(error):
            satellite.transits(iss, here, "2023-11-19 00:00:00", **kwargs)
    with pytest.raises(TypeError):
        satellite.transits(iss, (48.0, 2.0), "2023-11-19 00:00:00")
    with pytest.raises(ValueError):
        satellite.transits([], here, "2023-11-19 00:00:00")
    with pytest.raises(ValueError):
        satellite.transits(iss, here, "2023-11-19 25:00:00")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        old = satellite.transits(iss, here, "2025-11-19 00:00:00", days=2, max_age=30)
    assert len(old) == 0
    assert any("left out 1 element sets" in str(w.message) for w in caught)
