"""satellite.passes against the text of skypasses --format csv on a slice of the bundled
catalogue, and the look angles against the passes found."""

import csv
import io
import subprocess

import numpy as np
import pandas
import pytest

import satellite
from conftest import PARIS, START, catalogue_slice

SETS = 200


def csv_field(text):
    """A CSV field as skypasses writes it (RFC 4180 quoting where needed)."""
    if any(c in text for c in ',"\r\n'):
        return '"' + text.replace('"', '""') + '"'
    return text


def csv_text(table):
    """The table in the text of skypasses --format csv: angles "%.3f", times "YYYY-MM-DD HH:MM:SS"."""
    def stamp(t):
        return str(t).replace("T", " ")

    lines = [",".join(table.dtype.names)]
    for row in table:
        lines.append(",".join([
            str(row["satnum"]), csv_field(str(row["name"])), stamp(row["aos"]), "%.3f" % row["aos_az"],
            stamp(row["tca"]), "%.3f" % row["tca_az"], "%.3f" % row["tca_el"], stamp(row["los"]),
            "%.3f" % row["los_az"], str(row["duration_s"]), csv_field(str(row["note"])), "%.3f" % row["sun_el"],
            str(row["light"]), str(row["sunlit_s"]), "yes" if row["visible"] else "no",
        ]))
    return "\n".join(lines) + "\n"


@pytest.fixture(scope="module")
def slice_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("catalogue") / "slice.txt"
    path.write_bytes(catalogue_slice(SETS))
    return path


# Settings: (hours, min_elevation, visible, twilight), each also given to skypasses.
SETTINGS = [
    (48, 10, False, -6),
    (24, 30, True, -12),
    (6.5, -5, False, -6),
]


@pytest.mark.parametrize("hours,min_elevation,visible,twilight", SETTINGS)
def test_rows_are_the_csv_of_skypasses(skypasses, slice_file, hours, min_elevation, visible, twilight):
    args = [skypasses, str(slice_file), "--location", ",".join(map(str, PARIS)), "--start", START,
            "--hours", str(hours), "--min-elevation", str(min_elevation), "--twilight", str(twilight),
            "--format", "csv"] + (["--visible"] if visible else [])
    expected = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    catalogue = satellite.read_catalogue(slice_file)
    assert len(catalogue) == SETS and catalogue.skipped == []
    table = satellite.passes(catalogue, satellite.Observer(*PARIS), START, hours=hours,
                             min_elevation=min_elevation, visible=visible, twilight=twilight)
    assert len(table) > 50
    got = csv_text(table).splitlines()
    want = expected.splitlines()
    assert len(got) == len(want)
    for k, (g, w) in enumerate(zip(got, want)):
        assert g == w, f"row {k}"


def test_network_rows_are_the_csv_of_skypasses_stations(skypasses, slice_file, tmp_path):
    stations = tmp_path / "stations.csv"
    stations.write_text("name,lat,lon,alt_m,min_el\nParis,%s,%s,%s,\n\"Cape Town, ZA\",-33.9,18.4,1500,30\n"
                        "Tromso,69.6492,18.9553,100,0\n" % PARIS)
    expected = subprocess.run([skypasses, str(slice_file), "--stations", str(stations), "--start", START,
                               "--hours", "24", "--format", "csv"], check=True, capture_output=True,
                              text=True).stdout.splitlines()
    catalogue = satellite.read_catalogue(slice_file)
    network = [("Paris", satellite.Observer(*PARIS)), ("Cape Town, ZA", satellite.Observer(-33.9, 18.4, 1500), 30),
               ("Tromso", satellite.Observer(69.6492, 18.9553, 100), 0)]
    table = satellite.passes(catalogue, network, START, hours=24)
    assert table.dtype.names[:3] == ("station", "satnum", "name")
    got = [",".join([csv_field(str(row["station"])), line])
           for row, line in zip(table, csv_text(table[list(table.dtype.names[1:])]).splitlines()[1:])]
    assert expected[0] == "station," + csv_text(table[:0][list(table.dtype.names[1:])]).strip()
    assert got == expected[1:]
    # Each observer's rows: those of the search over it alone.
    for name, observer, *own in network:
        alone = satellite.passes(catalogue, observer, START, hours=24, min_elevation=own[0] if own else 10)
        mine = table[table["station"] == name][list(table.dtype.names[1:])]
        assert len(mine) == len(alone) > 0
        assert csv_text(mine) == csv_text(alone)


@pytest.mark.parametrize("observers,error,match", [
    ([], ValueError, "no observers"),
    ([("A", satellite.Observer(1, 2)), ("A", satellite.Observer(3, 4))], ValueError, "given twice"),
    ([("", satellite.Observer(1, 2))], ValueError, "empty"),
    ([("A", (1, 2))], TypeError, "Observer objects"),
    ([("A", satellite.Observer(1, 2), 95)], ValueError, "min_elevation"),
    ([satellite.Observer(1, 2)], TypeError, "tuple"),
    ("Paris", TypeError, "observers must be"),
])
def test_network_errors(observers, error, match):
    catalogue = satellite.read_catalogue(catalogue_slice(2))
    with pytest.raises(error, match=match):
        satellite.passes(catalogue, observers, START, hours=1)


def test_table_dtype_and_pandas():
    catalogue = satellite.read_catalogue(catalogue_slice(20))
    table = satellite.passes(catalogue, satellite.Observer(*PARIS), START, hours=12, threads=1)
    assert table.dtype.names == ("satnum", "name", "aos", "aos_az", "tca", "tca_az", "tca_el", "los", "los_az",
                                 "duration_s", "note", "sun_el", "light", "sunlit_s", "visible")
    kinds = {name: table.dtype[name] for name in table.dtype.names}
    assert kinds["satnum"] == np.int64 and kinds["aos"] == np.dtype("datetime64[s]")
    assert kinds["tca_el"] == np.float64 and kinds["visible"] == np.bool_
    frame = pandas.DataFrame(table)
    assert list(frame.columns) == list(table.dtype.names) and len(frame) == len(table)
    assert (frame["los"] - frame["aos"]).dt.total_seconds().astype(int).tolist() == table["duration_s"].tolist()
    # Exhaustive search: the same passes.
    exhaustive = satellite.passes(catalogue, satellite.Observer(*PARIS), START, hours=12, threads=1,
                                  exhaustive=True)
    assert exhaustive.tobytes() == table.tobytes()


def test_look_angles_at_the_pass_events_are_the_search_values():
    """The look angles at acquisition and culmination are the values the search recorded, bit for bit."""
    catalogue = satellite.read_catalogue(catalogue_slice(30))
    observer = satellite.Observer(*PARIS)
    table = satellite.passes(catalogue, observer, START, hours=24)
    by_number = {s.satnum: s for s in catalogue}
    for row in table[:40]:
        sat = by_number[int(row["satnum"])]
        az, el, rg, error = observer.look_angles(sat, np.array([row["aos"], row["tca"], row["los"]]))
        assert (error == 0).all()
        assert az[0] == row["aos_az"] and az[1] == row["tca_az"] and el[1] == row["tca_el"]
        assert az[2] == row["los_az"]
        assert el[0] >= 10 and el[2] >= 10 and (rg > 0).all()
        assert el[1] >= max(el[0], el[2])


