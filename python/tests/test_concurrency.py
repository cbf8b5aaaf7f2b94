"""The search runs with the interpreter lock released (the interpreter goes on while it runs; how
two searching threads scale is measured in python/bench/bench_python.py), and the Dask recipe on a
two-process local cluster gives the table of one call."""

import threading
import time

import numpy as np
import pytest

import satellite
from conftest import PARIS, START, catalogue_slice


def search_call():
    sats = satellite.read_catalogue(catalogue_slice(20))
    observer = satellite.Observer(*PARIS)
    return lambda: satellite.passes(sats, observer, START, hours=12, threads=1, exhaustive=True)


def test_the_lock_is_free_while_the_search_runs():
    """The main thread keeps running Python code while another thread searches: with the lock held
    through the search it would stand still for the whole search."""
    call = search_call()
    call()
    started = time.perf_counter()
    call()
    alone = time.perf_counter() - started
    worker = threading.Thread(target=call)
    ticks = [time.perf_counter()]
    worker.start()
    while worker.is_alive():
        time.sleep(0.001)
        ticks.append(time.perf_counter())
    worker.join()
    longest_stall = max(np.diff(ticks))
    assert len(ticks) > 10 and longest_stall < 0.5 * alone, f"stalled {longest_stall:.3f} s of {alone:.3f} s"


def test_dask_recipe_equals_one_call():
    distributed = pytest.importorskip("distributed")
    import satellite.dask

    sats = satellite.read_catalogue(catalogue_slice(120, first=3000))
    observer = satellite.Observer(*PARIS)
    whole = satellite.passes(sats, observer, START, hours=24, threads=1)
    # A duplicated element set: equal acquisition times and numbers, ordered by position.
    doubled = satellite.Catalogue(list(sats) + [sats[5]])
    whole_doubled = satellite.passes(doubled, observer, START, hours=24, threads=1)
    with distributed.LocalCluster(processes=True, n_workers=2, threads_per_worker=1, dashboard_address=None) \
            as cluster, distributed.Client(cluster) as client:
        spread = satellite.dask.passes_distributed(client, sats, observer, START, hours=24)
        spread_doubled = satellite.dask.passes_distributed(client, doubled, observer, START, shard_count=7,
                                                           hours=24)
        network = [("Paris", observer), ("Sydney", satellite.Observer(-33.8688, 151.2093, 58), 5)]
        spread_network = satellite.dask.passes_distributed(client, sats, network, START, hours=24)
    assert len(whole) > 50
    assert spread.dtype == whole.dtype and spread.tobytes() == whole.tobytes()
    assert spread_doubled.tobytes() == whole_doubled.tobytes()
    whole_network = satellite.passes(sats, network, START, hours=24, threads=1)
    assert len(whole_network) > len(whole)
    assert spread_network.dtype == whole_network.dtype and spread_network.tobytes() == whole_network.tobytes()


def test_shards_and_join_keep_the_order():
    import satellite.dask

    sats = satellite.read_catalogue(catalogue_slice(40))
    parts = satellite.dask.shards(sats, 6)
    assert [s.satnum for part in parts for s in part] == [s.satnum for s in sats]
    assert len(parts) == 6 and max(map(len, parts)) - min(map(len, parts)) <= 1
    observer = satellite.Observer(*PARIS)
    tables = [satellite.passes(part, observer, START, hours=12, threads=1) for part in parts]
    whole = satellite.passes(sats, observer, START, hours=12, threads=1)
    assert satellite.dask.join_tables(tables).tobytes() == whole.tobytes()
    # A network: every shard over all the observers, joined in the network's order.
    network = {"Zenith": satellite.Observer(10, 20, 0), "Paris": observer}
    tables = [satellite.passes(part, network, START, hours=12, threads=1) for part in parts]
    whole = satellite.passes(sats, network, START, hours=12, threads=1)
    assert satellite.dask.join_tables(tables, list(network)).tobytes() == whole.tobytes()
    with pytest.raises(ValueError, match="at least 1"):
        satellite.dask.shards(sats, 0)
