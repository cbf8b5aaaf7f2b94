"""The published verification set of the revised SGP4/SDP4 model (AIAA 2006-6753) through
Satellite.from_tle and propagate, with the tolerances and known departures of satverify."""

import numpy as np
import pytest

import satellite
from conftest import VERIFICATION

POSITION_KM = 1e-8  # the reference's printed precision
VELOCITY_KMS = 1e-9
ELEMENT_COLUMNS = 69
# Element sets the library does not reproduce, as satverify lists them: 23599's reference ran
# operation mode "a" (0.96 km at most from it); 33334's single reference line is a stale copy of
# the set before it, and the library cannot initialise the record (semi-latus rectum below zero).
LYDDANE_MODE_A = 23599
LYDDANE_DEPARTURE_KM = 1.0
STALE_REFERENCE = 33334


def read_cases():
    cases = []
    lines = (VERIFICATION / "elements.tle").read_text().splitlines()
    for i, line in enumerate(lines):
        if line.startswith("1"):
            line2 = lines[i + 1]
            start, stop, step = (float(x) for x in line2[ELEMENT_COLUMNS:].split())
            cases.append((line, line2[:ELEMENT_COLUMNS], start, stop, step))
    references = []
    for line in (VERIFICATION / "expected.txt").read_text().splitlines():
        fields = line.split()
        if len(fields) == 2 and fields[1] == "xx":
            references.append((int(fields[0]), []))
        elif fields:
            references[-1][1].append([float(x) for x in fields[:7]])
    assert len(cases) == len(references) > 30
    return [(c, satnum, np.array(rows)) for c, (satnum, rows) in zip(cases, references)]


def window_times(start, stop, step):
    """0, then start to stop by step accumulated as the published test program does, stop included."""
    times = [0.0]
    t = start
    if abs(t) > 1e-8:
        t -= step
    while t < stop:
        t += step
        if t > stop:
            t = stop
        times.append(t)
    return np.array(times)


CASES = read_cases()


@pytest.mark.parametrize("case", CASES, ids=[f"{c[1]}-{i}" for i, c in enumerate(CASES)])
def test_published_positions_and_velocities(case):
    (line1, line2, start, stop, step), satnum, rows = case
    if satnum == STALE_REFERENCE:
        with pytest.raises(ValueError, match="semilatus rectum is less than zero"):
            satellite.Satellite.from_tle(line1, line2)
        return
    sat = satellite.Satellite.from_tle(line1, line2)
    assert sat.satnum == satnum
    times = window_times(start, stop, step)
    r, v, error = sat.propagate(times)
    n = len(rows)
    np.testing.assert_allclose(times[:n], rows[:, 0], atol=5.1e-9)
    dr = np.linalg.norm(r[:n] - rows[:, 1:4], axis=1)
    dv = np.linalg.norm(v[:n] - rows[:, 4:7], axis=1)
    if satnum == LYDDANE_MODE_A:
        assert dr.max() < LYDDANE_DEPARTURE_KM
        return
    assert dr.max() <= POSITION_KM, f"largest position difference {dr.max()} km"
    assert dv.max() <= VELOCITY_KMS, f"largest velocity difference {dv.max()} km/s"
    assert (error[:n] == 0).all()
    # Where the reference stops early the model records a failure at the next time.
    if n < len(times):
        assert error[n] != 0


def test_kept_integrator_state_gives_the_bits_of_single_steps():
    """Times in any order, in one array (the resonance integrator's state kept between steps),
    give the bits of each time propagated alone."""
    rng = np.random.default_rng(5)
    for (line1, line2, start, stop, step), satnum, _ in CASES:
        if satnum == STALE_REFERENCE:
            continue
        sat = satellite.Satellite.from_tle(line1, line2)
        times = rng.permutation(window_times(start, stop, step))
        r, v, error = sat.propagate(times)
        for k, t in enumerate(times):
            r1, v1, e1 = sat.propagate(t)
            assert r1.tobytes() == r[k].tobytes() and v1.tobytes() == v[k].tobytes() and e1 == error[k], (satnum, t)
