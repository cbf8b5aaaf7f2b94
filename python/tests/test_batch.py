"""Batches: propagate_many and Observer.look_angles_many against the one-satellite calls, bit for bit."""

import threading

import numpy as np
import pytest

import satellite
from conftest import CATALOGUE, PARIS


@pytest.fixture(scope="module")
def catalogue():
    return satellite.read_catalogue(str(CATALOGUE))


def grid(count=48, step_minutes=37):
    """Shared times from 2023-11-19 00:00:00, with a fraction of a second in every other one."""
    minutes = np.arange(count) * np.timedelta64(step_minutes, "m")
    micros = (np.arange(count) % 2) * np.timedelta64(250_000, "us")
    return np.datetime64("2023-11-19T00:00:00", "us") + minutes + micros


def test_propagate_many_equals_propagate_per_satellite(catalogue):
    sats = catalogue[::40]  # near-Earth and deep-space sets of the bundled catalogue
    times = grid()
    r, v, error = satellite.propagate_many(sats, times, threads=3)
    assert r.shape == (len(sats), len(times), 3) and v.shape == r.shape and error.shape == r.shape[:2]
    for i, sat in enumerate(sats):
        ri, vi, ei = sat.propagate(times)
        np.testing.assert_array_equal(r[i], ri)
        np.testing.assert_array_equal(v[i], vi)
        np.testing.assert_array_equal(error[i], ei)


def test_each_satellite_its_own_times_and_minutes(catalogue):
    sats = catalogue[5:20]
    rng = np.random.default_rng(7)
    offsets = rng.integers(0, 30 * 86400, size=(len(sats), 25)) * np.timedelta64(1, "s")
    times = np.array([sat.epoch for sat in sats])[:, None] + offsets
    r, v, error = satellite.propagate_many(sats, times)
    minutes = rng.uniform(-1440.0, 43200.0, size=(len(sats), 25))
    rm, vm, em = satellite.propagate_many(sats, minutes)
    for i, sat in enumerate(sats):
        for got, want in zip((r[i], v[i], error[i]), sat.propagate(times[i])):
            np.testing.assert_array_equal(got, want)
        for got, want in zip((rm[i], vm[i], em[i]), sat.propagate(minutes[i])):
            np.testing.assert_array_equal(got, want)


def test_look_angles_many_equals_look_angles(catalogue):
    paris = satellite.Observer(*PARIS)
    sats = catalogue[::55]
    times = grid(30, 41)
    az, el, rg, rate, error = paris.look_angles_many(sats, times)
    assert az.shape == (len(sats), len(times))
    for i, sat in enumerate(sats):
        for got, want in zip((az[i], el[i], rg[i], error[i]), paris.look_angles(sat, times)):
            np.testing.assert_array_equal(got, want)
    # The range rate is the change of the range: a central difference over one second agrees to
    # the second-order term (within 1e-3 km/s for every set well above the ground).
    half = np.timedelta64(500_000, "us")
    _, _, before, _, _ = paris.look_angles_many(sats, times - half)
    _, _, after, _, _ = paris.look_angles_many(sats, times + half)
    ok = error == 0
    assert np.all(np.abs((after - before) - rate)[ok] < 1e-3)


def test_out_arrays_chunks_and_errors(catalogue):
    sats = catalogue[:30]
    times = grid(20)
    whole = satellite.propagate_many(sats, times)
    r = np.full((30, 20, 3), np.nan)
    v = np.full((30, 20, 3), np.nan)
    error = np.full((30, 20), -1, dtype=np.int64)
    for first in range(0, 30, 7):
        chunk = slice(first, first + 7)
        for t0 in range(0, 20, 8):
            # Rows of a C-contiguous block: a chunk of sets at all times is a view; a chunk of times
            # is written to its own arrays and copied in.
            out = (np.empty((len(sats[chunk]), len(times[t0:t0 + 8]), 3)),
                   np.empty((len(sats[chunk]), len(times[t0:t0 + 8]), 3)),
                   np.empty((len(sats[chunk]), len(times[t0:t0 + 8])), dtype=np.int64))
            got = satellite.propagate_many(sats[chunk], times[t0:t0 + 8], out=out)
            assert all(a is b for a, b in zip(got, out))
            r[chunk, t0:t0 + 8], v[chunk, t0:t0 + 8], error[chunk, t0:t0 + 8] = out
    satellite.propagate_many(sats[:7], times, out=(r[:7], v[:7], error[:7]))
    for got, want in zip((r, v, error), whole):
        np.testing.assert_array_equal(got, want)

    with pytest.raises(ValueError):
        satellite.propagate_many(sats, times, out=(r[:, :5], v, error))  # wrong shape
    with pytest.raises(ValueError):
        satellite.propagate_many(sats, times, out=(r.astype("f4"), v, error))
    with pytest.raises(ValueError):
        satellite.propagate_many(sats, np.zeros((3, 4), dtype="datetime64[s]"))  # rows != satellites
    with pytest.raises(ValueError):
        satellite.propagate_many(sats, times, threads=0)
    with pytest.raises(ValueError):
        satellite.propagate_many(sats, times, fast=True, threads=2000)
    with pytest.raises(TypeError):
        satellite.propagate_many([sats[0], "ISS"], times)
    with pytest.raises(TypeError):
        satellite.Observer(*PARIS).look_angles_many(sats, np.arange(3.0))  # minutes: no sidereal time
    with pytest.raises(ValueError):
        satellite.propagate_many(sats, np.array(["NaT"], dtype="datetime64[s]"))


def test_lock_released(catalogue):
    """Another Python thread runs while a batch works."""
    times = grid(1440, 1)
    ticks = []
    done = threading.Event()

    def tick():
        while not done.is_set():
            ticks.append(1)
            done.wait(0.001)

    thread = threading.Thread(target=tick)
    thread.start()
    try:
        satellite.propagate_many(catalogue[:800], times, threads=2)
    finally:
        done.set()
        thread.join()
    assert len(ticks) > 5


def test_fast_within_its_bounds(catalogue):
    paris = satellite.Observer(*PARIS)
    sats = catalogue[::7]
    times = grid(60, 53)  # up to two days after 2023-11-19, after every epoch of the catalogue
    r, v, error = satellite.propagate_many(sats, times)
    rf, vf, ef = satellite.propagate_many(sats, times, fast=True, threads=2)
    np.testing.assert_array_equal(ef, error)
    ok = error == 0
    assert np.abs(rf - r)[ok].max() <= 1e-6
    assert np.abs(vf - v)[ok].max() <= 1e-9
    exact = paris.look_angles_many(sats, times)
    fast = paris.look_angles_many(sats, times, fast=True)
    np.testing.assert_array_equal(fast[4], exact[4])
    assert np.abs(fast[1] - exact[1])[ok].max() < 1e-6  # degrees
    assert np.abs(fast[2] - exact[2])[ok].max() <= 1e-6


def test_dask_grid_equals_one_call(catalogue):
    distributed = pytest.importorskip("distributed")
    import dask
    import satellite.dask

    sats = catalogue[100:160]
    times = grid(50, 29)
    paris = satellite.Observer(*PARIS)
    whole = satellite.propagate_many(sats, times)
    looks = paris.look_angles_many(sats, times, fast=True)
    per_set = np.array([sat.epoch for sat in sats])[:, None] + np.arange(9) * np.timedelta64(7, "h")
    whole_per_set = satellite.propagate_many(sats, per_set)
    with distributed.LocalCluster(processes=True, n_workers=2, threads_per_worker=1, dashboard_address=None) \
            as cluster, distributed.Client(cluster):
        lazy = satellite.dask.propagate_grid(sats, times, satellite_chunk=17, time_chunk=20)
        assert lazy[0].shape == (60, 50, 3) and lazy[0].numblocks == (4, 3, 1)
        grid_r, grid_v, grid_error = dask.compute(*lazy)
        grid_looks = dask.compute(*satellite.dask.look_angles_grid(paris, sats, times, satellite_chunk=25,
                                                                   time_chunk=16, fast=True))
        grid_per_set = dask.compute(*satellite.dask.propagate_grid(sats, per_set, satellite_chunk=13, time_chunk=4))
    for got, want in zip((grid_r, grid_v, grid_error), whole):
        np.testing.assert_array_equal(got, want)
    for got, want in zip(grid_looks, looks):
        np.testing.assert_array_equal(got, want)
    for got, want in zip(grid_per_set, whole_per_set):
        np.testing.assert_array_equal(got, want)
    with pytest.raises(ValueError):
        satellite.dask.propagate_grid(sats, times, satellite_chunk=0)
