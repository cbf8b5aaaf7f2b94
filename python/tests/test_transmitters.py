"""The list of satellite transmitters and the frequencies to tune to over a pass."""

import io

import numpy as np
import pytest

import satellite
from conftest import CATALOGUE, PARIS, SOURCE

SAMPLE = SOURCE / "examples" / "radio" / "transmitters.json"
C_KM_S = 299792.458


@pytest.fixture(scope="module")
def sample():
    return satellite.read_transmitters(SAMPLE)


@pytest.fixture(scope="module")
def catalogue():
    return {s.satnum: s for s in satellite.read_catalogue(CATALOGUE)}


def by_uuid(transmitters, uuid):
    return next(t for t in transmitters if t["uuid"] == uuid)


def test_reads_the_sample_as_the_library_does(sample):
    # The published frequencies the sample carries: the ISS's FM voice downlink 145.800 MHz, its
    # APRS digipeater 145.825 MHz and its cross-band repeater 437.800 MHz; AO-7's Mode B inverting
    # transponder (uplink 432.125-432.175 MHz, downlink 145.925-145.975 MHz).
    assert len(sample) == 11
    assert sample.skipped == []
    assert [t["downlink_low"] for t in sample.of(25544)] == [145800000, 145825000, 437800000]
    ao7 = by_uuid(sample, "sample-ao7-mode-b")
    assert ao7 == {
        "uuid": "sample-ao7-mode-b",
        "description": "Mode B linear transponder",
        "alive": True,
        "type": "Transponder",
        "uplink_low": 432125000,
        "uplink_high": 432175000,
        "downlink_low": 145925000,
        "downlink_high": 145975000,
        "mode": "USB",
        "uplink_mode": "LSB",
        "invert": True,
        "baud": None,
        "norad_cat_id": 7530,
        "norad_follow_id": None,
        "status": "active",
    }
    assert by_uuid(sample, "sample-ao73-telemetry")["baud"] == 1200.0
    everything = satellite.read_transmitters(SAMPLE, all=True)
    assert len(everything) == 13
    assert by_uuid(everything, "sample-iss-packet-uhf")["status"] == "inactive"
    assert by_uuid(everything, "sample-fo29-digitalker")["alive"] is False


def test_sources_skips_and_lists_that_are_none():
    text = (
        '[{"uuid": "a", "alive": true, "status": "active", "downlink_low": 145800000},\n'
        ' {"uuid": "b", "alive": true, "status": "active", "downlink_low": "NaN"},\n'
        ' {"uuid": "a", "alive": true, "status": "active"}]'
    )
    for source in (text, text.encode(), io.StringIO(text), io.BytesIO(text.encode())):
        read = satellite.read_transmitters(source)
        assert [t["uuid"] for t in read] == ["a"]
        assert read.skipped == [
            (2, "transmitter 2 (b)", "downlink_low is a string, not a positive integer of Hz below 300 GHz"),
            (3, "transmitter 3 (a)", "uuid a seen before"),
        ]
    for bad, reason in (
        (b'{"uuid": "a"}', "line 1: not a JSON array of transmitters: a JSON object"),
        (b"[" * 40 + b"]" * 40, "line 1: not a JSON array of transmitters: nested deeper than 32 levels"),
        (b'[{"downlink_low": NaN}]', "line 1: not a JSON array of transmitters: JSON: "),
    ):
        with pytest.raises(ValueError, match="^" + reason.replace("(", r"\(").replace(")", r"\)")):
            satellite.read_transmitters(bad)
    with pytest.raises(TypeError):
        satellite.read_transmitters(42)


def pass_times(start, seconds):
    return np.datetime64(start) + np.arange(seconds).astype("timedelta64[s]")


def range_rate_by_difference(observer, sat, times):
    """The range rate (km/s) from ranges half a second either side of each time."""
    offsets = np.array([-500, 500]).astype("timedelta64[ms]")
    _, _, ranges, errors = observer.look_angles(sat, times.astype("datetime64[ms]")[:, None] + offsets)
    assert (errors == 0).all()
    return ranges[:, 1] - ranges[:, 0]


def test_fm_transceiver_over_a_pass(sample, catalogue):
    # The ISS over Paris, 2023-11-19 17:13:21 to 17:18:55 (skypasses' pass row), its FM voice
    # transceiver: heard on 145.800 MHz (1 - rr/c), worked on 145.200 MHz / (1 - rr/c), with rr
    # from the difference of the ranges (the central difference agrees to well under 0.1 Hz).
    observer = satellite.Observer(*PARIS)
    iss = catalogue[25544]
    times = pass_times("2023-11-19T17:13:21", 335)
    down, up = observer.frequencies(iss, by_uuid(sample, "sample-iss-fm-voice"), times)
    assert down.shape == up.shape == times.shape
    rr = range_rate_by_difference(observer, iss, times)
    np.testing.assert_allclose(down, 145.8e6 * (1 - rr / C_KM_S), rtol=0, atol=0.1)
    np.testing.assert_allclose(up, 145.2e6 / (1 - rr / C_KM_S), rtol=0, atol=0.1)
    # Approaching first (heard high), receding at the end (heard low): some 3.4 kHz either way.
    assert down[0] > 145.8e6 + 2500 and down[-1] < 145.8e6 - 2500
    assert (np.diff(down) < 0).all() and (np.diff(up) > 0).all()
    # Scalars give scalars; a transmitter with no uplink gives NaN there.
    d, u = observer.frequencies(iss, by_uuid(sample, "sample-iss-fm-voice"), np.datetime64("2023-11-19T17:16:08"))
    assert d.shape == () and np.isfinite(d) and np.isfinite(u)
    d, u = observer.frequencies(catalogue[39444], by_uuid(sample, "sample-ao73-telemetry"), times[:3])
    assert np.isfinite(d).all() and np.isnan(u).all()


def test_inverting_transponder_with_an_offset(sample, catalogue):
    # AO-7's Mode B transponder 10 kHz above its downlink centre: heard at 145.960 MHz, worked at
    # 432.140 MHz (inverting: the uplink offset mirrored), each shifted by the pass's Doppler.
    observer = satellite.Observer(*PARIS)
    ao7 = catalogue[7530]
    times = pass_times("2023-11-19T16:59:56", 896)
    transponder = by_uuid(sample, "sample-ao7-mode-b")
    down, up = observer.frequencies(ao7, transponder, times, passband_offset_khz=10)
    rr = range_rate_by_difference(observer, ao7, times)
    np.testing.assert_allclose(down, 145.96e6 * (1 - rr / C_KM_S), rtol=0, atol=0.1)
    np.testing.assert_allclose(up, 432.14e6 / (1 - rr / C_KM_S), rtol=0, atol=0.3)
    # The two move in opposite directions, and stay within their passbands.
    assert (np.diff(down) < 0).all() and (np.diff(up) > 0).all()
    assert ((down > 145.925e6) & (down < 145.975e6)).all()
    assert ((up > 432.125e6) & (up < 432.175e6)).all()
    # The offset moves the downlink with it and the uplink against it.
    centre_down, centre_up = observer.frequencies(ao7, transponder, times)
    assert (down > centre_down).all() and (up < centre_up).all()

    with pytest.raises(ValueError, match="outside the passband"):
        observer.frequencies(ao7, transponder, times, passband_offset_khz=25.5)
    with pytest.raises(ValueError, match="transponder only"):
        observer.frequencies(catalogue[25544], by_uuid(sample, "sample-iss-fm-voice"), times, passband_offset_khz=1)
    with pytest.raises(TypeError):
        observer.frequencies(ao7, "sample-ao7-mode-b", times)
    with pytest.raises(TypeError):
        observer.frequencies(ao7, dict(transponder, downlink_low=145.925e6), times)
