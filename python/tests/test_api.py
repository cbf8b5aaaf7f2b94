"""Arguments, times and the small functions: what is accepted, how it is converted, and the one
sentence of every refusal."""

import datetime
import io
import pickle

import numpy as np
import pytest

import satellite
from conftest import CATALOGUE, PARIS, START, catalogue_slice

# Element set 00005 of the published verification set and its reference positions (km) at 0 and
# 360 minutes.
LINE1 = "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753"
LINE2 = "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667"
R0 = [7022.46529266, -1400.08296755, 0.03995155]
R360 = [-7154.03120202, -3783.17682504, -3536.19412294]


@pytest.fixture(scope="module")
def vanguard():
    return satellite.Satellite.from_tle(LINE1, LINE2, "VANGUARD 1")


def test_version_is_the_project_version():
    text = (CATALOGUE.parents[2] / "CMakeLists.txt").read_text()
    assert f"VERSION {satellite.__version__} " in text


def test_element_values_and_epoch(vanguard):
    s = vanguard
    assert (s.satnum, s.name, s.gravity) == (5, "VANGUARD 1", "wgs72")
    assert (s.mean_motion, s.eccentricity, s.inclination) == (10.82419157, 0.1859667, 34.2682)
    assert (s.ra_of_asc_node, s.arg_of_pericenter, s.mean_anomaly) == (348.7242, 331.7664, 19.3264)
    assert (s.bstar, s.mean_motion_dot, s.mean_motion_ddot) == (0.28098e-4, 0.23e-6, 0.0)
    # Day 179.78495062 of 2000: 27 June, 0.78495062 * 86400 s = 18:50:19.733568.
    assert s.epoch == np.datetime64("2000-06-27T18:50:19.733568")
    assert s.epoch.dtype == np.dtype("datetime64[us]")
    assert satellite.Satellite.from_tle(LINE1, LINE2).name == "5"
    assert satellite.Satellite.from_tle(LINE1, LINE2, "  ").name == "5"


def test_propagate_takes_minutes_and_times_in_any_shape(vanguard):
    r, v, error = vanguard.propagate([0.0, 360.0])
    np.testing.assert_allclose(r, [R0, R360], atol=1e-8, rtol=0)
    assert r.dtype == v.dtype == np.float64 and error.dtype == np.int64 and error.shape == (2,)
    r, v, error = vanguard.propagate(np.array([[0, 360], [360, 0]]))
    assert r.shape == v.shape == (2, 2, 3) and error.shape == (2, 2)
    np.testing.assert_allclose(r[1, 0], R360, atol=1e-8, rtol=0)
    r, v, error = vanguard.propagate(360)
    assert r.shape == (3,) and error.shape == ()
    # The epoch's whole second and the microseconds after it: minute 0 within the rounding of
    # the epoch to the microsecond (the satellite moves 8 mm in a microsecond at most).
    r, _, _ = vanguard.propagate(vanguard.epoch)
    np.testing.assert_allclose(r, R0, atol=1e-4, rtol=0)
    # Any datetime64 unit: the same instant gives the same bits.
    t = np.datetime64("2000-06-28T01:00:00")
    assert vanguard.propagate(t)[0].tobytes() == vanguard.propagate(t.astype("datetime64[ns]"))[0].tobytes()
    aware = datetime.datetime(2000, 6, 28, 3, 0, tzinfo=datetime.timezone(datetime.timedelta(hours=2)))
    assert vanguard.propagate(aware)[0].tobytes() == vanguard.propagate(t)[0].tobytes()


def test_sub_second_times_lie_between_their_seconds(vanguard):
    t = np.datetime64("2000-06-28T01:00:00", "us") + np.arange(3) * np.timedelta64(500_000, "us")
    r, _, _ = vanguard.propagate(t)
    midpoint = (r[0] + r[2]) / 2
    assert 0 < np.linalg.norm(r[1] - r[0]) < 5
    assert np.linalg.norm(r[1] - midpoint) < 1e-3


def test_failed_steps_say_so():
    """A decaying element set (verification set 28350, whose reference stops after 1440 minutes):
    the model's code where its step fails, never a silent NaN."""
    sat = satellite.Satellite.from_tle(
        "1 28350U 04020A   06167.21788666  .16154492  76267-5  18678-3 0  8894",
        "2 28350  64.9977 345.6130 0024870 260.7578  99.9590 16.47856722116490")
    r, v, error = sat.propagate(np.arange(0.0, 2880.0, 60.0))
    assert (error[:25] == 0).all() and (error[25:] != 0).all()
    failed = error != 0
    assert set(error[failed].tolist()) <= {1, 2, 3, 4, 6}
    assert np.isfinite(r[~failed]).all()


def test_observer_sun_and_shadow(vanguard):
    observer = satellite.Observer(*PARIS)
    assert (observer.latitude_deg, observer.longitude_deg, observer.altitude_m) == PARIS
    # 2024 June solstice at 12:00 UTC: the Sun stands near the meridian of Paris at
    # 90 - 48.86 + 23.44 = 64.6 degrees, and far south of the zenith at midnight.
    noon, midnight = np.datetime64("2024-06-20T12:00:00"), np.datetime64("2024-06-20T00:00:00")
    elevation = observer.sun_elevation(np.array([noon, midnight]))
    assert abs(elevation[0] - 64.6) < 1.0 and elevation[1] < -15
    sun = satellite.sun_position(noon)
    assert sun.shape == (3,) and abs(np.linalg.norm(sun) / 149597870.7 - 1.0163) < 2e-4
    # A point behind the Earth on the anti-Sun axis is in the umbra, one on the Sun's side sunlit,
    # one just outside the umbra's edge in the penumbra.
    away = -sun / np.linalg.norm(sun)
    side = np.cross(away, [0.0, 0.0, 1.0])
    side /= np.linalg.norm(side)
    points = np.array([7000 * away, -7000 * away, 7000 * away + 6375.0 * side])
    assert satellite.shadow(points, np.array([noon] * 3)).tolist() == ["umbra", "sunlit", "penumbra"]


def test_read_catalogue_sources(tmp_path):
    text = catalogue_slice(3)
    damaged = text + b"NOT A SATELLITE\n1 99999U\n"
    path = tmp_path / "three.txt"
    path.write_bytes(damaged)
    expected = [900, 902, 1361]
    for source in (path, str(path), damaged, damaged.decode(), io.BytesIO(damaged), io.StringIO(damaged.decode())):
        catalogue = satellite.read_catalogue(source)
        assert isinstance(catalogue, list) and [s.satnum for s in catalogue] == expected
        assert catalogue.skipped == [(10, "NOT A SATELLITE", "element line 2 missing")]
    restored = pickle.loads(pickle.dumps(catalogue))
    assert restored.skipped == catalogue.skipped
    assert restored[2].propagate(10.0)[0].tobytes() == catalogue[2].propagate(10.0)[0].tobytes()
    assert restored[2].name == "LCS 1"


ERRORS = [
    # (call, exception, message pattern)
    (lambda: satellite.Satellite.from_tle(LINE1, LINE2.replace("34.2682", "34.26x2")), ValueError,
     'parseFloat: parsing "34.26x2": invalid syntax'),
    (lambda: satellite.Satellite.from_tle(LINE1, LINE2.replace("00005", "00006")), ValueError,
     "different catalogue numbers"),
    (lambda: satellite.Satellite.from_tle(LINE2, LINE1), ValueError, "element line"),
    (lambda: satellite.Satellite.from_tle(LINE1 + "\n", LINE2), ValueError, "line break"),
    (lambda: satellite.Satellite.from_tle(LINE1, None), TypeError, "line2 must be a str"),
    (lambda: satellite.Satellite.from_tle(LINE1, LINE2, gravity="egm96"), ValueError, "gravity must be"),
    (lambda: satellite.Satellite.from_omm(["EPOCH"]), TypeError, "mapping"),
    (lambda: satellite.Satellite.from_omm({"EPOCH": [1]}), TypeError, "EPOCH must be a number or a string"),
    (lambda: satellite.Satellite(None), TypeError, "from_tle"),
    (lambda: satellite.read_catalogue("no such file.txt"), FileNotFoundError, "no such file"),
    (lambda: satellite.read_catalogue("only a name line\n"), ValueError, "no readable element set"),
    (lambda: satellite.read_catalogue(b""), ValueError, "no readable element set"),
    (lambda: satellite.read_catalogue(42), TypeError, "source must be"),
    (lambda: satellite.Observer(91, 0), ValueError, "latitude_deg must be between -90 and 90"),
    (lambda: satellite.Observer(0, float("nan")), ValueError, "longitude_deg must be between"),
    (lambda: satellite.Observer(0, 0, 2e5), ValueError, "altitude_m must be between"),
    (lambda: satellite.Observer("48", 2), TypeError, "latitude_deg must be a number"),
    (lambda: satellite.sun_position(np.array([1.0])), TypeError, "numpy.datetime64"),
    (lambda: satellite.Satellite.from_tle(LINE1, LINE2).propagate(["noon"]), TypeError, "or minutes since"),
    (lambda: satellite.sun_position(np.datetime64("NaT")), ValueError, "NaT"),
    (lambda: satellite.shadow(np.zeros((2, 2)), np.array(["2024-01-01"] * 2, "datetime64[s]")), ValueError,
     "shape"),
    (lambda: satellite.shadow(np.zeros(3), np.array(["2024-01-01"] * 2, "datetime64[s]")), ValueError, "shape"),
]
PASSES_ERRORS = [
    ({"satellites": []}, ValueError, "no satellites"),
    ({"satellites": "ISS"}, TypeError, "sequence of Satellite"),
    ({"satellites": [None]}, TypeError, "Satellite objects only"),
    ({"observer": PARIS}, TypeError, "observer must be an Observer"),
    ({"start": "2023-11-19"}, ValueError, "start: .*YYYY-MM-DD HH:MM:SS"),
    ({"start": "2023-02-30 00:00:00"}, ValueError, "start: "),
    ({"start": datetime.datetime(2023, 11, 19)}, ValueError, "naive datetime"),
    ({"start": np.datetime64("2023-11-19T00:00:00.5")}, ValueError, "whole second"),
    ({"start": 1700352000}, TypeError, "start must be"),
    ({"hours": 0}, ValueError, "hours must be more than 0"),
    ({"hours": 9000}, ValueError, "hours must be between 0 and 8784"),
    ({"hours": "48"}, TypeError, "hours must be a number"),
    ({"min_elevation": 91}, ValueError, "min_elevation must be between -90 and 90"),
    ({"twilight": -100}, ValueError, "twilight must be between -90 and 90"),
    ({"threads": 0}, ValueError, "threads must be between 1 and 1024"),
    ({"threads": 1.5}, TypeError, "threads must be an int"),
]


@pytest.mark.parametrize("call,exception,pattern", ERRORS)
def test_refusals(call, exception, pattern):
    with pytest.raises(exception, match=pattern):
        call()


@pytest.mark.parametrize("change,exception,pattern", PASSES_ERRORS)
def test_passes_refusals(vanguard, change, exception, pattern):
    arguments = {"satellites": [vanguard], "observer": satellite.Observer(*PARIS), "start": START, "hours": 1}
    arguments.update(change)
    with pytest.raises(exception, match=pattern):
        satellite.passes(**arguments)


def test_start_forms_agree():
    sats = satellite.read_catalogue(catalogue_slice(10))
    observer = satellite.Observer(*PARIS)
    paris_time = datetime.timezone(datetime.timedelta(hours=1))
    tables = [satellite.passes(sats, observer, start, hours=6, threads=1) for start in (
        START,
        np.datetime64("2023-11-19T00:00:00"),
        np.datetime64("2023-11-19T00:00:00.000000000"),
        datetime.datetime(2023, 11, 19, tzinfo=datetime.timezone.utc),
        datetime.datetime(2023, 11, 19, 1, 0, tzinfo=paris_time),
    )]
    assert len(tables[0]) > 0 and tables[0]["aos"][0] == np.datetime64("2023-11-19T00:00:00")
    for t in tables[1:]:
        assert t.tobytes() == tables[0].tobytes()
