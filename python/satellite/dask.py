"""The pass search of a large catalogue spread over a Dask cluster.

The catalogue is cut into contiguous shards; each shard is one task, :func:`satellite.passes` on a
worker; the shards' tables are joined in catalogue order and sorted stably by acquisition time and
catalogue number. Within a shard the rows are already in ``skypasses``' order (acquisition time,
catalogue number, position), so the stable sort keeps the position order of equal keys and the
result equals one :func:`satellite.passes` call on the whole catalogue, row for row.

Over a network of observers each task searches its shard of satellites over every observer (the
network search shares each propagation among the observers), and the tables are sorted by
acquisition time, observer (in the network's order), then catalogue number.

Whole catalogues at many times: :func:`propagate_grid` and :func:`look_angles_grid` cut the
satellites into chunks and the times into chunks, and give Dask arrays whose every block (a chunk of
satellites at a chunk of times) is one task, :func:`satellite.propagate_many` or
:meth:`Observer.look_angles_many` on a worker; each block equals the same rows and columns of one call
on the whole grid.

Needs ``distributed`` (Debian: python3-distributed) on the client and the workers, and the
``satellite`` package importable on every worker.
"""

from __future__ import annotations

import numpy as _np

from . import PASS_DTYPE_FIELDS, Observer, Satellite, _batch_times, passes, propagate_many


def shards(satellites, count: int) -> list[list[Satellite]]:
    """The satellites in `count` contiguous shards of nearly equal size, in order.

    Parameters
    ----------
    satellites : sequence of Satellite
    count : int
        Number of shards, at least 1 (fewer come back when there are fewer satellites).

    Returns
    -------
    list of list of Satellite
    """
    if isinstance(count, bool) or not isinstance(count, (int, _np.integer)) or count < 1:
        raise ValueError("the number of shards must be a whole number of at least 1.")
    items = list(satellites)
    count = min(int(count), max(len(items), 1))
    bounds = [len(items) * k // count for k in range(count + 1)]
    return [items[bounds[k] : bounds[k + 1]] for k in range(count) if bounds[k] < bounds[k + 1]]


def join_tables(tables, observers=None) -> _np.ndarray:
    """Pass tables of contiguous shards, in catalogue order, as one table in ``skypasses``' order.

    Parameters
    ----------
    tables : sequence of numpy.ndarray
        Tables of :func:`satellite.passes`, one per shard, in the shards' order.
    observers : sequence of str, optional
        Over a network: the observers' names in the network's order (the tables then lead with
        ``station``).

    Returns
    -------
    numpy.ndarray, structured
        The rows of all tables ordered by acquisition time, then catalogue number, then position
        in the catalogue; the text fields as wide as the widest of the tables.
    """
    tables = list(tables)
    if not tables:
        raise ValueError("there are no tables to join.")
    fields = []
    names = PASS_DTYPE_FIELDS if observers is None else (("station", "U"),) + PASS_DTYPE_FIELDS
    for name, kind in names:
        if kind == "U":
            kind = "U%d" % max(t.dtype[name].itemsize // 4 for t in tables)
        fields.append((name, kind))
    dtype = _np.dtype(fields)
    joined = _np.concatenate([t.astype(dtype) for t in tables])
    # lexsort is stable: rows with equal keys keep their order, that of the catalogue.
    if observers is None:
        order = _np.lexsort((joined["satnum"], joined["aos"]))
    else:
        place = {name: k for k, name in enumerate(observers)}
        station = _np.array([place[name] for name in joined["station"]], dtype="i8")
        order = _np.lexsort((joined["satnum"], station, joined["aos"]))
    return joined[order]


def passes_distributed(client, satellites, observer, start, shard_count: int | None = None,
                       threads: int = 1, **settings) -> _np.ndarray:
    """Every pass of the satellites over the observer, searched on a Dask cluster.

    Parameters
    ----------
    client : distributed.Client
        A client of the cluster (``Client("tcp://scheduler:8786")``, or of a ``LocalCluster``).
    satellites : sequence of Satellite
        The catalogue, in catalogue order.
    observer : Observer, or a network of named observers
    start : numpy.datetime64, datetime.datetime or str
        As for :func:`satellite.passes`; a network goes whole to every task, which shards the
        satellites only.
    shard_count : int, optional
        Tasks to cut the catalogue into; by default four per worker thread of the cluster.
    threads : int
        Threads of the search inside each task (match the workers' ``threads_per_worker``).
    **settings
        ``hours``, ``min_elevation``, ``visible``, ``twilight``, ``exhaustive`` as for
        :func:`satellite.passes`.

    Returns
    -------
    numpy.ndarray, structured
        Equal to ``satellite.passes(satellites, observer, start, **settings)``.

    Raises
    ------
    ValueError
        No satellites, or a setting that :func:`satellite.passes` refuses.
    """
    if len(satellites) == 0:
        raise ValueError("there are no satellites to search.")
    if shard_count is None:
        workers = client.scheduler_info().get("workers", {})
        shard_count = 4 * max(1, sum(w.get("nthreads", 1) for w in workers.values()))
    parts = shards(satellites, shard_count)
    futures = [
        client.submit(passes, part, observer, start, threads=threads, pure=False, **settings) for part in parts
    ]
    observers = None
    if not isinstance(observer, Observer):
        observers = list(observer.keys()) if isinstance(observer, dict) else [item[0] for item in observer]
    return join_tables(client.gather(futures), observers)


def _grid(compute, satellites, times, satellite_chunk, time_chunk, outputs):
    """Dask arrays of `outputs` ((trailing shape, dtype) each), one task per block of the grid."""
    import dask
    import dask.array as da

    for value, what in ((satellite_chunk, "satellite_chunk"), (time_chunk, "time_chunk")):
        if isinstance(value, bool) or not isinstance(value, (int, _np.integer)) or value < 1:
            raise ValueError(f"{what} must be a whole number of at least 1.")
    items = list(satellites)
    if not items:
        raise ValueError("there are no satellites.")
    times = _np.asarray(times)
    per_set = times.ndim == 2
    _batch_times(times, len(items), allow_minutes=True)  # the shape and kind checks of one call
    m = times.shape[-1]
    rows = []
    for first in range(0, len(items), satellite_chunk):
        part = items[first:first + satellite_chunk]
        row = [[] for _ in outputs]
        for t0 in range(0, m, time_chunk):
            chunk = times[first:first + len(part), t0:t0 + time_chunk] if per_set else times[t0:t0 + time_chunk]
            width = chunk.shape[-1]
            block = dask.delayed(compute, pure=True)(part, chunk)
            for k, (trailing, dtype) in enumerate(outputs):
                row[k].append(da.from_delayed(block[k], (len(part), width) + trailing, dtype=dtype))
        rows.append(row)
    return tuple(da.concatenate([da.concatenate(row[k], axis=1) for row in rows], axis=0)
                 for k in range(len(outputs)))


def propagate_grid(satellites, times, satellite_chunk: int = 1024, time_chunk: int = 1440, fast: bool = False,
                   threads: int = 1):
    """Every satellite at every time as Dask arrays, a block of satellites by a block of times a task.

    Parameters
    ----------
    satellites : sequence of Satellite, length ``n``
    times : array_like, shape ``(m,)`` or ``(n, m)``
        As for :func:`satellite.propagate_many`.
    satellite_chunk, time_chunk : int
        Satellites and times of one block (one task).
    fast, threads
        As for :func:`satellite.propagate_many`, inside each task (match ``threads`` to the
        workers' ``threads_per_worker``).

    Returns
    -------
    r, v : dask.array.Array of float64, shape ``(n, m, 3)``
    error : dask.array.Array of int64, shape ``(n, m)``
        Lazy: ``dask.compute(r, v, error)`` (on the cluster of the current ``Client``) gives
        the arrays of ``propagate_many(satellites, times, fast=fast)``.

    Examples
    --------
    >>> r, v, error = satellite.dask.propagate_grid(catalogue, times, satellite_chunk=512)
    >>> visible = (error == 0).sum(axis=1).compute()
    """
    def compute(part, chunk):
        return propagate_many(part, chunk, fast=fast, threads=threads)

    return _grid(compute, satellites, times, satellite_chunk, time_chunk,
                 (((3,), "f8"), ((3,), "f8"), ((), "i8")))


def look_angles_grid(observer: Observer, satellites, times, satellite_chunk: int = 1024, time_chunk: int = 1440,
                     fast: bool = False, threads: int = 1):
    """Look angles of every satellite at every time as Dask arrays, one task a block.

    As :func:`propagate_grid`, for :meth:`Observer.look_angles_many`: returns lazy
    ``azimuth_deg``, ``elevation_deg``, ``range_km``, ``range_rate_km_s`` (float64) and ``error``
    (int64), each of shape ``(n, m)``; `times` datetime64 only.
    """
    if not isinstance(observer, Observer):
        raise TypeError(f"observer must be an Observer, not {type(observer).__name__}.")
    if _np.asarray(times).dtype.kind != "M":
        raise TypeError("times must be numpy.datetime64 values (UTC).")

    def compute(part, chunk):
        return observer.look_angles_many(part, chunk, fast=fast, threads=threads)

    return _grid(compute, satellites, times, satellite_chunk, time_chunk, (((), "f8"),) * 4 + (((), "i8"),))
