"""satellite.passes against the text of skypasses --format csv on a slice of the bundled
catalogue, and the look angles against the passes found."""

import csv
import datetime
import io
import subprocess

import numpy as np
import pandas
import pytest

import satellite
from conftest import CATALOGUE, PARIS, SOURCE, START, catalogue_slice

MAGNITUDES = SOURCE / "data" / "qs.mag"

SETS = 200


def csv_field(text):
    """A CSV field as skypasses writes it (RFC 4180 quoting where needed)."""
    if any(c in text for c in ',"\r\n'):
        return '"' + text.replace('"', '""') + '"'
    return text


def tenths(value):
    """One decimal as skypasses prints it: correctly rounded, never "-0.0"."""
    text = "%.1f" % value
    return "0.0" if text == "-0.0" else text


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
            "" if np.isnan(row["mag"]) else tenths(row["mag"]),
            "" if np.isnat(row["mag_time"]) else stamp(row["mag_time"]), tenths(row["age_days"]),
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
            "--format", "csv", "--magnitudes", str(MAGNITUDES)] + (["--visible"] if visible else [])
    expected = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    catalogue = satellite.read_catalogue(slice_file)
    assert len(catalogue) == SETS and catalogue.skipped == []
    table = satellite.passes(catalogue, satellite.Observer(*PARIS), START, hours=hours,
                             min_elevation=min_elevation, visible=visible, twilight=twilight,
                             magnitudes=satellite.read_magnitudes(MAGNITUDES))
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
                               "--hours", "24", "--format", "csv", "--magnitudes", str(MAGNITUDES)], check=True,
                              capture_output=True, text=True).stdout.splitlines()
    catalogue = satellite.read_catalogue(slice_file)
    network = [("Paris", satellite.Observer(*PARIS)), ("Cape Town, ZA", satellite.Observer(-33.9, 18.4, 1500), 30),
               ("Tromso", satellite.Observer(69.6492, 18.9553, 100), 0)]
    magnitudes = satellite.read_magnitudes(MAGNITUDES)
    table = satellite.passes(catalogue, network, START, hours=24, magnitudes=magnitudes)
    assert table.dtype.names[:3] == ("station", "satnum", "name")
    got = [",".join([csv_field(str(row["station"])), line])
           for row, line in zip(table, csv_text(table[list(table.dtype.names[1:])]).splitlines()[1:])]
    assert expected[0] == "station," + csv_text(table[:0][list(table.dtype.names[1:])]).strip()
    assert got == expected[1:]
    # Each observer's rows: those of the search over it alone.
    for name, observer, *own in network:
        alone = satellite.passes(catalogue, observer, START, hours=24, min_elevation=own[0] if own else 10,
                                 magnitudes=magnitudes)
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
    ("Paris", TypeError, "observer must be an Observer"),
])
def test_network_errors(observers, error, match):
    catalogue = satellite.read_catalogue(catalogue_slice(2))
    with pytest.raises(error, match=match):
        satellite.passes(catalogue, observers, START, hours=1)


def test_table_dtype_and_pandas():
    catalogue = satellite.read_catalogue(catalogue_slice(20))
    table = satellite.passes(catalogue, satellite.Observer(*PARIS), START, hours=12, threads=1)
    assert table.dtype.names == ("satnum", "name", "aos", "aos_az", "tca", "tca_az", "tca_el", "los", "los_az",
                                 "duration_s", "note", "sun_el", "light", "sunlit_s", "visible", "mag", "mag_time",
                                 "age_days")
    kinds = {name: table.dtype[name] for name in table.dtype.names}
    assert kinds["mag"] == np.float64 and kinds["mag_time"] == np.dtype("datetime64[s]")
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




def test_magnitude_of_a_pass_is_the_least_of_its_visible_seconds():
    """mag and mag_time of each visible pass of the bright sets over one evening are the least of
    observer.magnitude over the pass's seconds with a dark sky, and its first second."""
    magnitudes = satellite.read_magnitudes(MAGNITUDES)
    assert magnitudes[25544] == -2.0 and len(magnitudes) == 4145
    assert satellite.bundled_magnitudes_path().endswith("qs.mag")
    catalogue = [s for s in satellite.read_catalogue(CATALOGUE) if s.satnum in magnitudes]
    paris = satellite.Observer(*PARIS)
    table = satellite.passes(catalogue, paris, "2023-11-19 16:30:00", hours=3, visible=True,
                             magnitudes=magnitudes)
    table = table[table["duration_s"] < 3600]
    assert len(table) > 20
    for row in table:
        times = np.arange(row["aos"], row["los"] + np.timedelta64(1, "s"), np.timedelta64(1, "s"))
        sat = next(s for s in catalogue if s.satnum == row["satnum"])
        values = paris.magnitude(sat, times, magnitudes)
        values[paris.sun_elevation(times) >= -6] = np.nan
        assert np.nanmin(values) == row["mag"]
        assert times[np.nanargmin(values)] == row["mag_time"]
        assert abs(row["age_days"]) < 3
    unknown = satellite.passes(catalogue[:5], paris, "2023-11-19 16:30:00", hours=3, visible=True)
    assert np.isnan(unknown["mag"]).all() and np.isnat(unknown["mag_time"]).all()
    assert np.isnan(paris.magnitude(catalogue[0], times[:3], {})).all()


def test_limits_leave_out_passes_with_warnings():
    catalogue = satellite.read_catalogue(catalogue_slice(200))
    paris = satellite.Observer(*PARIS)
    with pytest.warns(UserWarning, match="visible passes with no standard magnitude known"):
        bright = satellite.passes(catalogue, paris, START, hours=24, max_magnitude=4,
                                  magnitudes=satellite.read_magnitudes(MAGNITUDES))
    assert len(bright) > 0 and (bright["mag"] <= 4.05).all() and bright["visible"].all()
    with pytest.warns(UserWarning, match="left out 200 element sets and 0 passes more than 365 days"):
        assert len(satellite.passes(catalogue, paris, "2025-06-01 00:00:00", hours=6)) == 0
    with pytest.warns(UserWarning, match="more than 14 days from their epoch at a listed pass"):
        assert len(satellite.passes(catalogue, paris, "2023-12-20 00:00:00", hours=6)) > 0


def test_passes_in_a_time_zone():
    """With time_zone, a string start is that zone's civil time and the times come back as the
    zone's aware datetimes: the same instants as the UTC search, their text with the offset."""
    catalogue = satellite.read_catalogue(catalogue_slice(40))
    paris = satellite.Observer(*PARIS)
    utc = satellite.passes(catalogue, paris, START, hours=6)
    # 01:00 in Paris on 2023-11-19 (winter time, one hour east) is the UTC start.
    local = satellite.passes(catalogue, paris, "2023-11-19 01:00:00", hours=6, time_zone="Europe/Paris")
    assert len(local) == len(utc) > 0
    for name in ("aos", "tca", "los"):
        instants = np.array([np.datetime64(t.astimezone(datetime.timezone.utc).replace(tzinfo=None), "s")
                             for t in local[name]])
        assert (instants == utc[name]).all()
    first = local["aos"][0]
    assert str(first) == str(utc["aos"][0] + np.timedelta64(1, "h")).replace("T", " ") + "+01:00"
    assert (local["mag_time"] == None).all() == np.isnat(utc["mag_time"]).all()  # noqa: E711
    naive = satellite.passes(catalogue, paris, datetime.datetime(2023, 11, 19, 1), hours=6, time_zone="Europe/Paris")
    assert list(naive["aos"]) == list(local["aos"])


@pytest.mark.parametrize("start, zone, message", [
    ("2023-03-26 02:30:00", "Europe/Paris", "does not exist in Europe/Paris: the clocks go forward"),
    ("2023-10-29 02:30:00", "Europe/Paris", "happens twice in Europe/Paris: the clocks go back"),
    ("2023-11-19 01:00:00", "Europe/Atlantis", "unknown time zone \"Europe/Atlantis\""),
])
def test_time_zone_starts_refused(start, zone, message):
    catalogue = satellite.read_catalogue(catalogue_slice(2))
    with pytest.raises(ValueError, match=message):
        satellite.passes(catalogue, satellite.Observer(*PARIS), start, hours=1, time_zone=zone)
