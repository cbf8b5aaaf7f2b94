"""Earth satellites in an observer's sky: the revised SGP4/SDP4 model, catalogues and passes.

The package is a thin layer over the project's C++ libraries (the model, the catalogue reader and
the pass search of ``skypasses``): every number comes from them, bit for bit, and the loops run
with the interpreter lock released.

Times are UTC. Arrays of times are ``numpy.datetime64`` (any unit; taken to the microsecond, a
finer part dropped towards the earlier time); ``Satellite.propagate`` also takes floats, minutes
since the element set's epoch. Every day has 86400 seconds (no leap seconds), as in the model.

Conversion of a time to the model's minutes since the epoch: its whole second exactly as the pass
search converts it (the whole days from the epoch's Julian date, times 1440, plus the seconds of
the day over 60), then, when the time has a fraction of a second, plus its microseconds / 6e7.
The Julian date of a time for the sidereal angle and the Sun: 2440587.5 + seconds / 86400, plus
microseconds / 8.64e10 when there are any.
"""

from __future__ import annotations

import datetime as _datetime
import io as _io
import json as _json
import os as _os
import warnings as _warnings
from collections.abc import Mapping as _Mapping

import numpy as _np

from . import _satellite

__version__ = _satellite.__version__

__all__ = [
    "Catalogue",
    "Observer",
    "Satellite",
    "passes",
    "propagate_many",
    "read_catalogue",
    "shadow",
    "sun_position",
    "PASS_DTYPE_FIELDS",
    "read_magnitudes",
    "bundled_magnitudes_path",
    "Transmitters",
    "read_transmitters",
    "read_horizon",
    "transits",
    "TRANSIT_DTYPE_FIELDS",
    "read_dimensions",
]

_GRAVITY = "wgs72"
_LIGHT = _np.array(["sunlit", "penumbra", "umbra"])

# The fields of a pass table, in the order of the CSV of ``skypasses --format csv``.
PASS_DTYPE_FIELDS = (
    ("satnum", "i8"),
    ("name", "U"),
    ("aos", "datetime64[s]"),
    ("aos_az", "f8"),
    ("tca", "datetime64[s]"),
    ("tca_az", "f8"),
    ("tca_el", "f8"),
    ("los", "datetime64[s]"),
    ("los_az", "f8"),
    ("duration_s", "i8"),
    ("note", "U"),
    ("sun_el", "f8"),
    ("light", "U"),
    ("sunlit_s", "i8"),
    ("visible", "?"),
    ("mag", "f8"),
    ("mag_time", "datetime64[s]"),
    ("age_days", "f8"),
)


# The fields of a transit table, in the order of the CSV of ``skytransits --format csv``.
TRANSIT_DTYPE_FIELDS = (
    ("satnum", "i8"),
    ("name", "U"),
    ("body", "U"),
    ("central_time", "datetime64[us]"),
    ("lat", "f8"),
    ("lon", "f8"),
    ("distance_km", "f8"),
    ("bearing_deg", "f8"),
    ("band_km", "f8"),
    ("separation_arcmin", "f8"),
    ("separation_time", "datetime64[us]"),
    ("transit", "?"),
    ("duration_s", "f8"),
    ("body_el", "f8"),
    ("body_az", "f8"),
    ("range_km", "f8"),
    ("size_arcsec", "f8"),
    ("illumination", "f8"),
    ("sun_el", "f8"),
)


# ---------------------------------------------------------------------------------------------
# Times


def _datetime_to_datetime64(value: _datetime.datetime) -> _np.datetime64:
    if value.tzinfo is None or value.tzinfo.utcoffset(value) is None:
        raise ValueError(
            "a naive datetime has no time zone: give one with tzinfo (e.g. datetime.timezone.utc) "
            "or a numpy.datetime64, which is UTC."
        )
    utc = value.astimezone(_datetime.timezone.utc).replace(tzinfo=None)
    return _np.datetime64(utc, "us")


def _micros(times, what: str = "times") -> tuple[_np.ndarray, tuple]:
    """Times as int64 microseconds since 1970 (flat) and the shape they came in."""
    if isinstance(times, _datetime.datetime):
        times = _datetime_to_datetime64(times)
    elif isinstance(times, (list, tuple)) and any(isinstance(t, _datetime.datetime) for t in times):
        times = _np.array([_datetime_to_datetime64(t) for t in times])
    array = _np.asarray(times)
    if array.dtype.kind != "M":
        raise TypeError(f"{what} must be numpy.datetime64 values (UTC), not {array.dtype}.")
    us = array.astype("datetime64[us]")
    if _np.isnat(us).any():
        raise ValueError(f"{what} hold NaT, which is no time.")
    return _np.ascontiguousarray(us.view("i8")).reshape(-1), array.shape


def _start_seconds(start, time_zone: str | None = None) -> int:
    """The start of a pass search as UTC seconds since 1970; with `time_zone`, a string or a naive
    datetime is that zone's civil time (a time its clocks skip or repeat is refused)."""
    if time_zone is not None and isinstance(start, _datetime.datetime) and start.tzinfo is None:
        if start.microsecond != 0:
            raise ValueError("start must be a whole second.")
        start = start.strftime("%Y-%m-%d %H:%M:%S")
    if isinstance(start, str):
        if time_zone is not None:
            return _satellite.parse_local_time_stamp(start, time_zone)
        return _satellite.parse_time_stamp(start)
    if isinstance(start, _datetime.datetime):
        start = _datetime_to_datetime64(start)
    if not isinstance(start, _np.datetime64):
        raise TypeError(
            "start must be a numpy.datetime64, a datetime with a time zone or a "
            f"\"YYYY-MM-DD HH:MM:SS\" string (UTC), not {type(start).__name__}."
        )
    if _np.isnat(start):
        raise ValueError("start is NaT, which is no time.")
    us = int(start.astype("datetime64[us]").astype("i8"))
    if us % 1_000_000 != 0:
        raise ValueError("start must be a whole second.")
    return us // 1_000_000


# ---------------------------------------------------------------------------------------------
# Satellites


class _Binding:
    """A Python object over one object of the binding module, pickled as that object."""

    __slots__ = ("_core",)

    def __getstate__(self):
        return self._core

    def __setstate__(self, core):
        self._core = core


class Satellite(_Binding):
    """One element set initialised for the SGP4/SDP4 model at its exact epoch.

    Made by :meth:`from_tle`, :meth:`from_omm` or :func:`read_catalogue`; never directly.

    Attributes
    ----------
    satnum : int
        Catalogue number.
    name : str
        The element set's name, or its catalogue number where it has none.
    epoch : numpy.datetime64
        The element set's epoch, UTC, in microseconds.
    mean_motion : float
        Revolutions per day.
    eccentricity : float
    inclination, ra_of_asc_node, arg_of_pericenter, mean_anomaly : float
        Degrees.
    bstar : float
        Drag term, per earth radius.
    mean_motion_dot : float
        First derivative of the mean motion over 2, rev/day^2 (the TLE's field).
    mean_motion_ddot : float
        Second derivative of the mean motion over 6, rev/day^3 (the TLE's field).
    gravity : str
        The gravity model's name ("wgs72" unless chosen otherwise).
    """

    __slots__ = ()

    def __init__(self, core: _satellite.Record):
        if not isinstance(core, _satellite.Record):
            raise TypeError("use Satellite.from_tle, Satellite.from_omm or read_catalogue to make a Satellite.")
        self._core = core

    @classmethod
    def from_tle(cls, line1: str, line2: str, name: str | None = None, gravity: str = _GRAVITY) -> "Satellite":
        """The satellite of a two-line element set, initialised at its exact epoch.

        The record is that of ``skypasses`` (``satellite::tryTLEToSatExactEpoch``): the epoch's day
        of the year with its full fraction.

        Parameters
        ----------
        line1, line2 : str
            Element lines 1 and 2 (trailing blanks are ignored).
        name : str, optional
            The satellite's name; by default its catalogue number.
        gravity : {"wgs72", "wgs72old", "wgs84"}
            Gravity model of the propagation.

        Returns
        -------
        Satellite

        Raises
        ------
        ValueError
            The lines are no element set, or the model cannot be initialised with it; the message
            is the library's reason.
        TypeError
            A line is not a str.

        Examples
        --------
        >>> iss = Satellite.from_tle(
        ...     "1 25544U 98067A   23323.20366898  .00019342  00000+0  34305-3 0  9990",
        ...     "2 25544  51.6413 281.4178 0001050  85.8606  16.9887 15.50203981425794", "ISS")
        >>> iss.satnum, iss.name
        (25544, 'ISS')
        """
        for value, what in ((line1, "line1"), (line2, "line2")):
            if not isinstance(value, str):
                raise TypeError(f"{what} must be a str, not {type(value).__name__}.")
        if name is not None and not isinstance(name, str):
            raise TypeError(f"name must be a str or None, not {type(name).__name__}.")
        _check_gravity(gravity)
        return cls(_satellite.Record.from_tle(line1, line2, name, gravity))

    @classmethod
    def from_omm(cls, mapping: _Mapping, gravity: str = _GRAVITY) -> "Satellite":
        """The satellite of an OMM element set given as a mapping.

        Parameters
        ----------
        mapping : Mapping[str, str | float | int]
            The keys of the OMM JSON encoding (``OBJECT_NAME``, ``OBJECT_ID``, ``EPOCH``,
            ``MEAN_MOTION``, ``ECCENTRICITY``, ``INCLINATION``, ``RA_OF_ASC_NODE``,
            ``ARG_OF_PERICENTER``, ``MEAN_ANOMALY``, ``NORAD_CAT_ID``, ``BSTAR``,
            ``MEAN_MOTION_DOT``, ``MEAN_MOTION_DDOT``, ...), values numbers or strings. It is read
            as a JSON document holding that one object (an array of one) by the library's OMM
            reader.
        gravity : {"wgs72", "wgs72old", "wgs84"}

        Returns
        -------
        Satellite

        Raises
        ------
        ValueError
            The mapping is no usable element set; the message is the library's reason.
        TypeError
            `mapping` is not a mapping, or holds a value that is neither a number nor a string.
        """
        if not isinstance(mapping, _Mapping):
            raise TypeError(f"mapping must be a mapping of OMM keys, not {type(mapping).__name__}.")
        for key, value in mapping.items():
            if not isinstance(key, str):
                raise TypeError("the keys of mapping must be str.")
            if isinstance(value, bool) or not isinstance(value, (str, int, float, _np.integer, _np.floating)):
                raise TypeError(f"{key} must be a number or a string, not {type(value).__name__}.")
        plain = {k: (v.item() if isinstance(v, _np.generic) else v) for k, v in mapping.items()}
        _check_gravity(gravity)
        return cls(_satellite.Record.from_omm_json(_json.dumps([plain]), gravity))

    satnum = property(lambda self: self._core.satnum)
    name = property(lambda self: self._core.name)
    gravity = property(lambda self: self._core.gravity)
    mean_motion = property(lambda self: self._core.mean_motion)
    eccentricity = property(lambda self: self._core.eccentricity)
    inclination = property(lambda self: self._core.inclination)
    ra_of_asc_node = property(lambda self: self._core.ra_of_asc_node)
    arg_of_pericenter = property(lambda self: self._core.arg_of_pericenter)
    mean_anomaly = property(lambda self: self._core.mean_anomaly)
    bstar = property(lambda self: self._core.bstar)
    mean_motion_dot = property(lambda self: self._core.mean_motion_dot)
    mean_motion_ddot = property(lambda self: self._core.mean_motion_ddot)

    @property
    def epoch(self) -> _np.datetime64:
        return _np.datetime64(self._core.epoch_micros, "us")

    def __repr__(self) -> str:
        return f"<Satellite {self.satnum} {self.name!r} epoch {self.epoch}>"

    def propagate(self, times):
        """Position and velocity at each time, with the model's status.

        The resonance integrator of resonant deep-space orbits keeps its state from one time to
        the next (as the trackers propagate); the results are those of the C++ ``sgp4`` for the
        same minutes, bit for bit, in any order of the times.

        Parameters
        ----------
        times : numpy.datetime64 or array_like of datetime64, or array_like of float
            UTC times (see the package's notes on the conversion), or minutes since the epoch.
            Any shape ``S``.

        Returns
        -------
        r : numpy.ndarray of float64, shape ``S + (3,)``
            Position, km, in the model's TEME frame.
        v : numpy.ndarray of float64, shape ``S + (3,)``
            Velocity, km/s, TEME.
        error : numpy.ndarray of int64, shape ``S``
            The model's code at each time: 0 where the step succeeded; 1 to 6 where it did not, 7
            where the position or velocity it returned is not finite (the pass search's failure
            too), and then `r` and `v` hold what the model returned for that step.

        Raises
        ------
        TypeError
            The times are neither datetime64 nor numbers.
        ValueError
            A time is NaT.

        Examples
        --------
        >>> r, v, error = iss.propagate(np.datetime64("2023-11-19T12:00:00"))
        >>> r.shape, v.shape, int(error)
        ((3,), (3,), 0)
        """
        holds_datetimes = isinstance(times, _datetime.datetime) or (
            isinstance(times, (list, tuple)) and any(isinstance(t, _datetime.datetime) for t in times))
        array = None if holds_datetimes else _np.asarray(times)
        if array is not None and array.dtype.kind not in "fiuM":
            raise TypeError(
                f"times must be numpy.datetime64 values (UTC) or minutes since the epoch, not {array.dtype}.")
        if array is not None and array.dtype.kind in "fiu":
            shape = array.shape
            r, v, error = self._core.propagate_minutes(_np.ascontiguousarray(array, dtype="f8").reshape(-1))
        else:
            micros, shape = _micros(times)
            r, v, error = self._core.propagate_times(micros)
        return r.reshape(shape + (3,)), v.reshape(shape + (3,)), error.reshape(shape)


def _batch_sets(satellites) -> list:
    cores = []
    for sat in satellites:
        if not isinstance(sat, Satellite):
            raise TypeError(f"satellites must hold Satellite objects, not {type(sat).__name__}.")
        cores.append(sat._core)
    return cores


def _batch_threads(threads):
    if threads is not None and (isinstance(threads, bool) or not isinstance(threads, (int, _np.integer))):
        raise TypeError(f"threads must be an int or None, not {type(threads).__name__}.")
    return None if threads is None else int(threads)


def _batch_times(times, n: int, allow_minutes: bool):
    """Times of a batch as a flat C array, whether they are minutes, m, and whether each set has its own."""
    array = None
    if not (isinstance(times, _datetime.datetime) or (
            isinstance(times, (list, tuple)) and any(isinstance(t, _datetime.datetime) for t in times))):
        array = _np.asarray(times)
    if allow_minutes and array is not None and array.dtype.kind in "fiu":
        flat, shape, minutes = _np.ascontiguousarray(array, dtype="f8").reshape(-1), array.shape, True
    else:
        flat, shape = _micros(times)
        minutes = False
    if len(shape) == 1:
        return flat, minutes, shape[0], False
    if len(shape) == 2 and shape[0] == n:
        return flat, minutes, shape[1], True
    raise ValueError(f"times must have the shape (m,) or (n, m) for n = {n} satellites, not {shape}.")


def _batch_out(out, shapes_dtypes):
    """The caller's output arrays (checked) or new ones."""
    if out is None:
        return [_np.empty(shape, dtype=dtype) for shape, dtype in shapes_dtypes]
    if not isinstance(out, (tuple, list)) or len(out) != len(shapes_dtypes):
        raise TypeError(f"out must be a tuple of {len(shapes_dtypes)} arrays.")
    for array, (shape, dtype) in zip(out, shapes_dtypes):
        if not isinstance(array, _np.ndarray) or array.shape != shape or array.dtype != _np.dtype(dtype) or \
                not array.flags.c_contiguous or not array.flags.writeable:
            raise ValueError(f"each out array must be a writeable C-contiguous {dtype} array of shape {shape}.")
    return list(out)


def propagate_many(satellites, times, fast: bool = False, threads: int | None = None, out=None):
    """Position and velocity of every satellite at every time, in one call over several threads.

    With ``fast=False`` each satellite's results are those of :meth:`Satellite.propagate` for its
    times, bit for bit; the sets are spread over threads with the interpreter lock released.

    Parameters
    ----------
    satellites : sequence of Satellite, length ``n``
    times : array_like of datetime64 (UTC) or of float (minutes since each set's epoch)
        Shape ``(m,)``: every satellite at the same times; shape ``(n, m)``: row ``i`` for
        satellite ``i``.
    fast : bool, optional
        False (the default): the exact path, bit for bit :meth:`Satellite.propagate`. True: the
        model vectorised across satellites (SIMD, the width chosen for the CPU), within 1e-6 km
        and 1e-9 km/s of the exact path up to 30 days from each epoch, with the same codes.
    threads : int, optional
        1 to 1024 threads; None for every core.
    out : tuple of (r, v, error), optional
        Arrays to write into (C-contiguous, of the shapes and dtypes below), for example views of
        a larger array when working in chunks.

    Returns
    -------
    r : numpy.ndarray of float64, shape ``(n, m, 3)``
        Position, km, TEME.
    v : numpy.ndarray of float64, shape ``(n, m, 3)``
        Velocity, km/s, TEME.
    error : numpy.ndarray of int64, shape ``(n, m)``
        The model's code, as for :meth:`Satellite.propagate` (0, 1 to 6, or 7 not finite).

    Raises
    ------
    TypeError
        A satellite is not a Satellite, the times are neither datetime64 nor numbers, or `out`
        is not a tuple of arrays.
    ValueError
        The times have another shape, hold NaT, `threads` is out of range, or an `out` array
        does not fit.

    Examples
    --------
    >>> r, v, error = satellite.propagate_many(catalogue, np.datetime64("2023-11-19") + np.arange(1440) * np.timedelta64(1, "m"))
    >>> r.shape
    (8854, 1440, 3)
    """
    cores = _batch_sets(satellites)
    n = len(cores)
    flat, minutes, m, per_set = _batch_times(times, n, allow_minutes=True)
    r, v, error = _batch_out(out, (((n, m, 3), "f8"), ((n, m, 3), "f8"), ((n, m), "i8")))
    _satellite.propagate_many(cores, flat, minutes, m, per_set, bool(fast), _batch_threads(threads), r, v, error)
    return r, v, error


def _check_gravity(gravity) -> None:
    if not isinstance(gravity, str):
        raise TypeError(f"gravity must be a str, not {type(gravity).__name__}.")


class Catalogue(list):
    """The usable element sets of a catalogue, as :class:`Satellite` in catalogue order.

    A list, so it goes wherever a list of satellites does.

    Attributes
    ----------
    skipped : list of (int, str, str)
        The element sets that could not be used: the line where each begins, its label (name or
        catalogue number) and the reason (the reader's, or the model's where the record cannot be
        initialised), as ``skypasses`` reports them. Every one is kept, however many there are:
        unlike the programs, which write their skip lines as they occur and list only the first
        100, the list grows with a catalogue of junk (a few hundred bytes for each skip).
    """

    def __init__(self, satellites=(), skipped=()):
        super().__init__(satellites)
        self.skipped = list(skipped)

    def __repr__(self) -> str:
        return f"<Catalogue of {len(self)} satellites, {len(self.skipped)} skipped>"


def _looks_like_content(text: str) -> bool:
    return "\n" in text or text.lstrip()[:1] in ("[", "{", "<")


def read_catalogue(source, gravity: str = _GRAVITY) -> Catalogue:
    """Reads a catalogue of element sets.

    Parameters
    ----------
    source : str, os.PathLike, bytes or file object
        A path; a file object open for reading (text or binary); or the catalogue itself, as a
        string that is not the path of an existing file and holds a line break or starts like a
        document (``[``, ``{``, ``<``), or as bytes. Any encoding the library reads (TLE in two- or
        three-line form; the OMM encodings where the library reads them).
    gravity : {"wgs72", "wgs72old", "wgs84"}

    Returns
    -------
    Catalogue
        The satellites in catalogue order, with ``.skipped``.

    Raises
    ------
    ValueError
        The source holds no readable element set.
    OSError
        The path cannot be read.
    TypeError
        `source` is none of the above.

    Examples
    --------
    >>> catalogue = read_catalogue("examples/catalogue/active-2023-11.txt")
    >>> len(catalogue), catalogue.skipped
    (8854, [])
    """
    _check_gravity(gravity)
    content = _content_of(source, "the catalogue's text")
    cores, skipped, readable = _satellite.read_catalogue(content, gravity)
    if readable == 0:
        raise ValueError("the catalogue holds no readable element set.")
    return Catalogue([Satellite(core) for core in cores], skipped)


def _content_of(source, what: str) -> bytes:
    """The bytes of a path, a file object, bytes or a document given as a string."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        content = bytes(source)
    elif isinstance(source, str) and (_looks_like_content(source) and not _os.path.isfile(source)):
        content = source.encode("utf-8", "surrogateescape")
    elif isinstance(source, (str, _os.PathLike)):
        with open(source, "rb") as file:
            content = file.read()
    elif hasattr(source, "read"):
        data = source.read()
        if isinstance(data, str):
            content = data.encode("utf-8", "surrogateescape")
        elif isinstance(data, (bytes, bytearray)):
            content = bytes(data)
        else:
            raise TypeError("the file object's read() returned neither str nor bytes.")
    else:
        raise TypeError(f"source must be a path, a file object or {what}, not {type(source).__name__}.")
    return content


# ---------------------------------------------------------------------------------------------
# Transmitters


class Transmitters(list):
    """The transmitters of a list, as dicts in list order.

    Each record holds the list's fields under their names: ``uuid``, ``description``, ``alive``,
    ``type`` ("Transmitter", "Transceiver" or "Transponder"), ``uplink_low``, ``uplink_high``,
    ``downlink_low``, ``downlink_high`` (Hz, int, or None), ``mode``, ``uplink_mode``, ``invert``,
    ``baud`` (float or None), ``norad_cat_id``, ``norad_follow_id`` (int or None) and ``status``.
    Texts missing from a record are empty strings.

    Attributes
    ----------
    skipped : list of (int, str, str)
        The records that could not be used: the line where each begins, its label
        ("transmitter N (UUID)") and the reason, as the programs report them.
    """

    def __init__(self, transmitters=(), skipped=()):
        super().__init__(transmitters)
        self.skipped = list(skipped)

    def __repr__(self) -> str:
        return f"<Transmitters: {len(self)} kept, {len(self.skipped)} skipped>"

    def of(self, satnum: int) -> "Transmitters":
        """The transmitters whose motion is that of catalogue number `satnum` (their
        ``norad_follow_id`` where set, else their ``norad_cat_id``), in list order."""
        return Transmitters(
            t for t in self
            if (t["norad_follow_id"] if t["norad_follow_id"] is not None else t["norad_cat_id"]) == satnum
        )


def read_transmitters(source, all: bool = False) -> Transmitters:
    """Reads a list of satellite transmitters: the JSON array of transmitter objects the open
    community database publishes.

    Parameters
    ----------
    source : str, os.PathLike, bytes or file object
        A path; a file object open for reading; or the list itself, as bytes or as a string that
        is not the path of an existing file and starts with ``[`` or holds a line break.
    all : bool, optional
        Keep every good record; by default only the usable ones (``alive`` true and ``status``
        "active").

    Returns
    -------
    Transmitters
        The records in list order, with ``.skipped`` (a bad value, a wrong type, a uuid already
        kept).

    Raises
    ------
    ValueError
        The source is no JSON array of transmitters (its line and the reason).
    OSError
        The path cannot be read.
    TypeError
        `source` is none of the above.

    Examples
    --------
    >>> transmitters = read_transmitters("examples/radio/transmitters.json")
    >>> [t["downlink_low"] for t in transmitters.of(25544)]
    [145800000, 145825000, 437800000]
    """
    content = _content_of(source, "the list's text")
    records, skipped = _satellite.read_transmitters(content, bool(all))
    return Transmitters(records, skipped)


# ---------------------------------------------------------------------------------------------
# Observers


def _atmosphere(refraction, pressure_hpa, temperature_c):
    """(pressure, temperature) for the binding where `refraction` is true, else None."""
    if not isinstance(refraction, (bool, _np.bool_)):
        raise TypeError(f"refraction must be a bool, not {type(refraction).__name__}.")
    for value, what in ((pressure_hpa, "pressure_hpa"), (temperature_c, "temperature_c")):
        if isinstance(value, bool) or not isinstance(value, (int, float, _np.integer, _np.floating)):
            raise TypeError(f"{what} must be a number, not {type(value).__name__}.")
    return (float(pressure_hpa), float(temperature_c)) if refraction else None


def read_horizon(path) -> list:
    """The points of a horizon file, as ``skypasses --horizon`` reads it.

    One point a line, ``AZ EL`` in degrees (white space or a comma between them); ``#`` begins a
    comment; blank lines are skipped; azimuths from 0 to less than 360 strictly increasing,
    elevations -90 to 90, at least one point.

    Parameters
    ----------
    path : str or os.PathLike

    Returns
    -------
    list of (float, float)
        The ``(azimuth, elevation)`` points, for ``Observer(..., horizon=...)``.

    Raises
    ------
    ValueError
        The file cannot be read, or a line is at fault (the message names the file and the line).

    Examples
    --------
    >>> Observer(48.8566, 2.3522, 35, horizon=read_horizon("horizon.txt"))
    """
    return _satellite.read_horizon(_os.fspath(path))


class Observer(_Binding):
    """An observer fixed to the Earth on the WGS-84 ellipsoid.

    As ``skypasses --location LAT,LON,ALT_M`` places it.

    Parameters
    ----------
    latitude_deg : float
        Geodetic latitude, degrees, north positive, -90 to 90.
    longitude_deg : float
        Longitude, degrees, east positive, -180 to 360.
    altitude_m : float, optional
        Height above the ellipsoid, metres, -12000 to 100000.
    horizon : sequence of (float, float), optional
        The observer's horizon as ``skypasses --horizon`` reads it (:func:`read_horizon`):
        ``(azimuth, elevation)`` points in degrees, azimuths from 0 to less than 360 strictly
        increasing, elevations -90 to 90, linear in azimuth between points and from the last
        point round to the first; one point is a flat horizon. :func:`passes` counts a second as
        up at or above the larger of the minimum elevation and the horizon at its azimuth. None:
        no horizon.

    Raises
    ------
    ValueError
        A value is out of its range or not a number, or the horizon's points are not as above.

    Examples
    --------
    >>> paris = Observer(48.8566, 2.3522, 35)
    >>> street = Observer(48.8566, 2.3522, 35, horizon=[(0, 50), (85, 5), (95, 5), (100, 50)])
    """

    __slots__ = ()

    def __init__(self, latitude_deg: float, longitude_deg: float, altitude_m: float = 0.0, horizon=None):
        values = []
        for value, what in ((latitude_deg, "latitude_deg"), (longitude_deg, "longitude_deg"), (altitude_m, "altitude_m")):
            if isinstance(value, bool) or not isinstance(value, (int, float, _np.integer, _np.floating)):
                raise TypeError(f"{what} must be a number, not {type(value).__name__}.")
            values.append(float(value))
        points = None
        if horizon is not None:
            if isinstance(horizon, (str, bytes)) or not hasattr(horizon, "__iter__"):
                raise TypeError("horizon must be a sequence of (azimuth, elevation) pairs or None.")
            points = []
            for point in horizon:
                if not hasattr(point, "__len__") or len(point) != 2:
                    raise TypeError("each point of horizon must be an (azimuth, elevation) pair.")
                for value in point:
                    if isinstance(value, bool) or not isinstance(value, (int, float, _np.integer, _np.floating)):
                        raise TypeError(f"horizon values must be numbers, not {type(value).__name__}.")
                points.append((float(point[0]), float(point[1])))
        self._core = _satellite.Site(*values, points)

    latitude_deg = property(lambda self: self._core.latitude_deg)
    longitude_deg = property(lambda self: self._core.longitude_deg)
    altitude_m = property(lambda self: self._core.altitude_m)
    horizon = property(lambda self: self._core.horizon, doc="The horizon's (azimuth, elevation) points, or None.")

    def __repr__(self) -> str:
        base = f"{self.latitude_deg!r}, {self.longitude_deg!r}, {self.altitude_m!r}"
        return f"Observer({base})" if self.horizon is None else f"Observer({base}, horizon={self.horizon!r})"

    def horizon_at(self, azimuth_deg):
        """The horizon's elevation at each azimuth (degrees; -90 without a horizon).

        Parameters
        ----------
        azimuth_deg : float or array_like of float, shape ``S``
            Degrees, any value (taken modulo 360).

        Returns
        -------
        numpy.ndarray of float64, shape ``S``
        """
        az = _np.asarray(azimuth_deg, dtype="f8")
        return self._core.horizon_at(az.reshape(-1)).reshape(az.shape)

    def look_angles(self, satellite: Satellite, times, refraction: bool = False, pressure_hpa: float = 1010,
                    temperature_c: float = 10):
        """Where the satellite stands in the observer's sky at each time.

        The values the pass search of ``skypasses`` evaluates: the model's position, the sidereal
        angle of the time's Julian date (IAU-82), and topocentric azimuth, elevation and range;
        degrees are radians * (180 / pi) as the search converts them, so the angles at a pass's
        acquisition, culmination and loss equal those of :func:`passes` bit for bit.

        Parameters
        ----------
        satellite : Satellite
        times : numpy.datetime64 or array_like of datetime64, shape ``S``
            UTC.
        refraction : bool, optional
            True: the apparent elevation, lifted by the atmosphere's refraction as ``skypasses
            --refraction`` lifts it (Saemundsson's formula for `pressure_hpa`, 0 to 1200, and
            `temperature_c`, -90 to 60; nothing below -1 degree).

        Returns
        -------
        azimuth_deg : numpy.ndarray of float64, shape ``S``
            From north through east, 0 to 360.
        elevation_deg : numpy.ndarray of float64, shape ``S``
            Above the horizon plane (geometric, or apparent with `refraction`), -90 to 90.
        range_km : numpy.ndarray of float64, shape ``S``
        error : numpy.ndarray of int64, shape ``S``
            The model's code (0 where the step succeeded; 1 to 7 as for `Satellite.propagate`).

        Raises
        ------
        TypeError
            `satellite` is not a Satellite, or the times are not datetime64.
        ValueError
            A time is NaT.
        """
        if not isinstance(satellite, Satellite):
            raise TypeError(f"satellite must be a Satellite, not {type(satellite).__name__}.")
        micros, shape = _micros(times)
        az, el, rg, error = self._core.look_angles(satellite._core, micros,
                                                   _atmosphere(refraction, pressure_hpa, temperature_c))
        return az.reshape(shape), el.reshape(shape), rg.reshape(shape), error.reshape(shape)

    def look_angles_many(self, satellites, times, fast: bool = False, threads: int | None = None, out=None):
        """Where every satellite stands in the observer's sky at every time, in one call.

        With ``fast=False`` each satellite's azimuth, elevation and range are those of
        :meth:`look_angles` for its times, bit for bit; the range rate is that of ``skytrack`` (the Earth-fixed relative
        velocity along the line of sight). The sets are spread over threads with the interpreter
        lock released.

        Parameters
        ----------
        satellites : sequence of Satellite, length ``n``
        times : array_like of datetime64, shape ``(m,)`` or ``(n, m)``
            UTC; one row per satellite for shape ``(n, m)``.
        fast : bool, optional
            True: the vectorised model and look angles (positions within 1e-6 km of the exact
            path up to 30 days from each epoch; angles within about 1e-8 rad).
        threads : int, optional
            1 to 1024 threads; None for every core.
        out : tuple of (azimuth_deg, elevation_deg, range_km, range_rate_km_s, error), optional
            Arrays to write into (C-contiguous, of the shapes and dtypes below).

        Returns
        -------
        azimuth_deg, elevation_deg, range_km, range_rate_km_s : numpy.ndarray of float64, shape ``(n, m)``
            Degrees from north through east (0 to 360), above the horizon (-90 to 90), km, km/s
            (positive receding).
        error : numpy.ndarray of int64, shape ``(n, m)``
            The model's code (0 where the step succeeded; 1 to 7 as for `Satellite.propagate`).

        Raises
        ------
        TypeError
            A satellite is not a Satellite, the times are not datetime64, or `out` is not a tuple
            of arrays.
        ValueError
            The times have another shape, hold NaT, `threads` is out of range, or an `out` array
            does not fit.
        """
        cores = _batch_sets(satellites)
        n = len(cores)
        flat, _, m, per_set = _batch_times(times, n, allow_minutes=False)
        arrays = _batch_out(out, [((n, m), "f8")] * 4 + [((n, m), "i8")])
        self._core.look_angles_many(cores, flat, m, per_set, bool(fast), _batch_threads(threads), *arrays)
        return tuple(arrays)

    def magnitude(self, satellite: Satellite, times, magnitudes):
        """The satellite's apparent magnitude in the observer's sky at each time.

        ``m = m_std + 5 log10(range / 1000 km) - 2.5 log10((1 + cos b) / 2)``, with ``b`` the phase
        angle at the satellite between the Sun and the observer, from the model's position, the
        Sun of :func:`sun_position` and the shadow of :func:`shadow` (``magnitude::magnitudeAt``,
        as ``skypasses`` evaluates each second of a pass). No atmospheric extinction.

        Parameters
        ----------
        satellite : Satellite
        times : numpy.datetime64 or array_like of datetime64, shape ``S``
            UTC.
        magnitudes : Mapping[int, float]
            Standard magnitudes by catalogue number, as :func:`read_magnitudes` returns them.

        Returns
        -------
        numpy.ndarray of float64, shape ``S``
            The magnitude; NaN where the standard magnitude is unknown, the satellite is in the
            umbra or below the horizon, or the propagation fails.
        """
        if not isinstance(satellite, Satellite):
            raise TypeError(f"satellite must be a Satellite, not {type(satellite).__name__}.")
        if not isinstance(magnitudes, _Mapping):
            raise TypeError(f"magnitudes must be a mapping of numbers, not {type(magnitudes).__name__}.")
        micros, shape = _micros(times)
        standard = magnitudes.get(satellite.satnum)
        if standard is None:
            return _np.full(shape, _np.nan)
        return self._core.magnitude(satellite._core, micros, float(standard)).reshape(shape)

    def sun_elevation(self, times):
        """The Sun's elevation seen by the observer (``satellite::SunElevation``).

        Parameters
        ----------
        times : numpy.datetime64 or array_like of datetime64, shape ``S``
            UTC.

        Returns
        -------
        numpy.ndarray of float64, shape ``S``
            Degrees, topocentric, no refraction; about 0.01 degree accurate 1950 to 2050.
        """
        micros, shape = _micros(times)
        return self._core.sun_elevation(micros).reshape(shape)

    def frequencies(self, satellite: Satellite, transmitter, times, passband_offset_khz: float = 0.0):
        """The frequencies to tune to for one of the satellite's transmitters at each time.

        The transmitter's nominal frequencies, as ``skytrack --transmitters`` tunes the radio: a
        transmitter or transceiver is heard on ``downlink_low`` and worked on ``uplink_low``; a
        transponder is heard at the centre of its downlink passband plus the offset and worked at
        the centre of its uplink passband plus the offset (minus it where ``invert`` is true).
        Then the Doppler shift of the range rate ``rr`` (km/s, positive receding; the Earth-fixed
        velocity on the line of sight, the pass search's own value) to first order, with
        ``c = 299792.458`` km/s: listen on ``f (1 - rr/c)``, transmit on ``f / (1 - rr/c)`` so that
        the satellite hears ``f``.

        Parameters
        ----------
        satellite : Satellite
            The element set whose motion the transmitter follows (its ``norad_follow_id`` where
            set, else its ``norad_cat_id``).
        transmitter : Mapping
            A record of :func:`read_transmitters` (its ``type``, ``uplink_low``, ``uplink_high``,
            ``downlink_low``, ``downlink_high`` and ``invert`` are used).
        times : numpy.datetime64 or array_like of datetime64, shape ``S``
            UTC.
        passband_offset_khz : float, optional
            A transponder's offset from the centre of its downlink passband, kHz, within the
            passband; 0 for any other type.

        Returns
        -------
        downlink_hz : numpy.ndarray of float64, shape ``S``
            What to listen on; NaN where the transmitter has no downlink or the propagation fails.
        uplink_hz : numpy.ndarray of float64, shape ``S``
            What to transmit on; NaN where it has no uplink or the propagation fails.

        Raises
        ------
        TypeError
            `satellite` is not a Satellite, `transmitter` not a mapping, or the times are not
            datetime64.
        ValueError
            The offset lies outside the passband or is given for a type that has none, or the
            transmitter's type is unknown.

        Examples
        --------
        >>> voice = [t for t in read_transmitters("examples/radio/transmitters.json").of(25544)
        ...          if t["uuid"] == "sample-iss-fm-voice"][0]
        >>> iss = [s for s in read_catalogue("examples/catalogue/active-2023-11.txt") if s.satnum == 25544][0]
        >>> paris = Observer(48.8566, 2.3522, 35)
        >>> down, up = paris.frequencies(iss, voice, numpy.datetime64("2023-11-19T17:16:08"))
        """
        if not isinstance(satellite, Satellite):
            raise TypeError(f"satellite must be a Satellite, not {type(satellite).__name__}.")
        if not isinstance(transmitter, _Mapping):
            raise TypeError(f"transmitter must be a mapping, not {type(transmitter).__name__}.")
        micros, shape = _micros(times)

        def frequency(key):
            value = transmitter.get(key)
            if value is not None and (isinstance(value, bool) or not isinstance(value, (int, _np.integer))):
                raise TypeError(f"transmitter[{key!r}] must be an int (Hz) or None, not {type(value).__name__}.")
            return None if value is None else int(value)

        down, up = _satellite.transmitter_frequencies(
            self._core,
            satellite._core,
            str(transmitter.get("type") or "Transmitter"),
            frequency("uplink_low"),
            frequency("uplink_high"),
            frequency("downlink_low"),
            frequency("downlink_high"),
            bool(transmitter.get("invert", False)),
            float(passband_offset_khz),
            micros,
        )
        return down.reshape(shape), up.reshape(shape)


# ---------------------------------------------------------------------------------------------
# The Sun and the shadow


def sun_position(times):
    """The Sun's geocentric position (``satellite::SunAt``).

    Parameters
    ----------
    times : numpy.datetime64 or array_like of datetime64, shape ``S``
        UTC.

    Returns
    -------
    numpy.ndarray of float64, shape ``S + (3,)``
        km, in the frame of propagated positions (TEME; see the library's notes on the frame).
    """
    micros, shape = _micros(times)
    return _satellite.sun_position(micros).reshape(shape + (3,))


def shadow(r, times):
    """How the Sun lights a satellite at each position (``satellite::ShadowAt``).

    Parameters
    ----------
    r : array_like of float, shape ``S + (3,)``
        Geocentric positions, km, TEME (as :meth:`Satellite.propagate` returns them).
    times : numpy.datetime64 or array_like of datetime64, shape ``S``
        UTC.

    Returns
    -------
    numpy.ndarray of str, shape ``S``
        "sunlit", "penumbra" or "umbra" (conical shadow of a spherical Earth).

    Raises
    ------
    ValueError
        The shapes do not match.
    """
    positions = _np.asarray(r)
    if positions.dtype.kind not in "fiu":
        raise TypeError(f"r must hold numbers, not {positions.dtype}.")
    micros, shape = _micros(times)
    if positions.shape != shape + (3,):
        raise ValueError(f"r has the shape {positions.shape}; the times need {shape + (3,)}.")
    codes = _satellite.shadow(_np.ascontiguousarray(positions, dtype="f8").reshape(-1, 3), micros)
    return _LIGHT[codes].reshape(shape)


# ---------------------------------------------------------------------------------------------
# Passes


# ---------------------------------------------------------------------------------------------
# Standard magnitudes


def read_magnitudes(path) -> dict:
    """Standard magnitudes from a file: the observers' list (qs.mag) or a CSV ``satnum,std_mag``.

    The standard magnitude is the magnitude at 1000 km and full phase. Each bad line is skipped
    with a :class:`UserWarning` naming the file, the line and the reason.

    Parameters
    ----------
    path : str or os.PathLike

    Returns
    -------
    dict of int to float
        Catalogue number to standard magnitude, for the objects with one.

    Raises
    ------
    ValueError
        The file cannot be opened or read.
    """
    entries, skipped = _satellite.read_magnitudes(_os.fspath(path))
    for line in skipped:
        _warnings.warn(line, UserWarning, stacklevel=2)
    return entries


def bundled_magnitudes_path() -> str:
    """The path of the observers' list of standard magnitudes installed with the package.

    Returns
    -------
    str
        ``qs.mag`` in the package's folder; empty where the package was installed without it.
    """
    here = _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "qs.mag")
    return here if _os.path.isfile(here) else ""


def _pass_dtype(columns, fields_in_order=PASS_DTYPE_FIELDS) -> _np.dtype:
    fields = []
    for name, kind in fields_in_order:
        if kind == "U":
            width = max((len(s) for s in columns[name]), default=0)
            kind = f"U{max(width, 1)}"
        fields.append((name, kind))
    return _np.dtype(fields)


def _search_cores(satellites) -> list:
    """The library's records of a sequence of satellites, for a search."""
    if isinstance(satellites, (str, bytes)) or not hasattr(satellites, "__len__"):
        raise TypeError("satellites must be a sequence of Satellite (a Catalogue or a list).")
    if isinstance(satellites, Satellite):
        raise TypeError("satellites must be a sequence of Satellite; put a single one in a list.")
    cores = []
    for s in satellites:
        if not isinstance(s, Satellite):
            raise TypeError(f"satellites must hold Satellite objects only, not {type(s).__name__}.")
        cores.append(s._core)
    return cores


def _named_observers(observers, min_elevation):
    """Names, observer cores and minimum elevations of a list of named observers."""
    refusal = ("observer must be an Observer, a dict of named Observers or a list of "
               "(name, Observer[, min_elevation]) tuples.")
    if isinstance(observers, dict):
        items = list(observers.items())
    elif isinstance(observers, (str, bytes)) or not hasattr(observers, "__len__"):
        raise TypeError(refusal)
    else:
        items = list(observers)
        if items and not isinstance(items[0], (tuple, list)):
            raise TypeError(refusal)
    names, cores, elevations = [], [], []
    for item in items:
        if not isinstance(item, (tuple, list)) or len(item) not in (2, 3):
            raise TypeError("each observer of a list must be a (name, Observer[, min_elevation]) tuple.")
        name, observer = item[0], item[1]
        own = item[2] if len(item) == 3 else min_elevation
        if not isinstance(name, str):
            raise TypeError(f"an observer's name must be a str, not {type(name).__name__}.")
        if not isinstance(observer, Observer):
            raise TypeError(f"observers must be Observer objects, not {type(observer).__name__}.")
        if isinstance(own, bool) or not isinstance(own, (int, float, _np.integer, _np.floating)):
            raise TypeError(f"min_elevation must be a number, not {type(own).__name__}.")
        names.append(name)
        cores.append(observer._core)
        elevations.append(float(own))
    return names, cores, elevations


def passes(
    satellites,
    observer,
    start,
    hours: float = 48,
    min_elevation: float = 10,
    visible: bool = False,
    twilight: float = -6,
    threads: int | None = None,
    exhaustive: bool = False,
    magnitudes=None,
    max_magnitude: float | None = None,
    max_age: float = 365,
    time_zone: str | None = None,
    refraction: bool = False,
    pressure_hpa: float = 1010,
    temperature_c: float = 10,
) -> _np.ndarray:
    """Every pass of the satellites over the observer: the search of ``skypasses``.

    The search is the library's (``search::searchCatalogue``) with the settings ``skypasses`` gives
    it: the whole seconds ``start`` to ``start + floor(hours * 3600)``, both included; a pass is a
    maximal run of seconds at which the elevation is at or above `min_elevation` and the observer's
    horizon at that second's azimuth (``Observer(..., horizon=...)``; each observer's own over a
    network).

    Parameters
    ----------
    satellites : sequence of Satellite
        A :class:`Catalogue` or any sequence of satellites; their position in it breaks ties of
        the row order.
    observer : Observer, or a network of named observers
        One Observer; or a network (``skypasses --stations``): a list of ``(name, Observer)`` or
        ``(name, Observer, min_elevation)`` tuples, or a dict from names to Observers. Names are
        unique and not empty, at most 10000 observers; an observer without its own minimum
        elevation takes `min_elevation`. The rows of one observer of a network are those of a
        search over it alone.
    start : numpy.datetime64, datetime.datetime or str
        UTC, a whole second: a datetime64, a datetime with a time zone (converted to UTC; a naive
        datetime is refused), or ``"YYYY-MM-DD HH:MM:SS"``.
    hours : float
        Length of the span, more than 0 and at most 8784.
    min_elevation : float
        Degrees, -90 to 90.
    visible : bool
        Keep only passes that can be seen by eye (some second outside the umbra while the Sun
        stands below `twilight` at the observer).
    twilight : float
        The Sun's elevation below which the sky is dark, degrees.
    threads : int, optional
        Threads of the search, 1 to 1024; None uses every core.
    exhaustive : bool
        Evaluate every second (the default search finds the same passes with far fewer).
    magnitudes : Mapping[int, float], optional
        Standard magnitudes by catalogue number (:func:`read_magnitudes`); None: none, the
        ``mag`` fields stay NaN.
    max_magnitude : float, optional
        Keep only passes whose ``mag``, rounded to one decimal as ``skypasses`` prints it, is at
        most this (implies `visible`); passes of unknown magnitude are left out with a warning.
    max_age : float
        Leave out passes more than this many days from their element set's epoch (sets whose
        epoch is that far from the whole span are not searched), with a warning that counts them.
        Listed passes more than 14 days from their epoch give a warning too.
    time_zone : str, optional
        An IANA zone of the system's time-zone database (``"Europe/Paris"``, ``"UTC"``). A `start`
        given as a string or a naive datetime is then that zone's civil time (one its clocks skip
        or repeat at a change is refused), and the time fields of the result are that zone's
        aware ``datetime.datetime`` objects (``zoneinfo.ZoneInfo``; ``str()`` gives
        ``"2023-11-19 18:13:21+01:00"``; None where the field is NaT) in place of datetime64.
    refraction : bool
        Every elevation apparent (``skypasses --refraction``): lifted by Saemundsson's refraction
        for `pressure_hpa` (0 to 1200) and `temperature_c` (-90 to 60); `min_elevation` and the
        horizons are apparent elevations.

    Returns
    -------
    numpy.ndarray, structured, shape ``(P,)``
        One record per pass in ``skypasses``' row order (acquisition time, catalogue number,
        position), with the fields of its CSV in the CSV's order: ``satnum`` int64, ``name`` str,
        ``aos`` datetime64[s], ``aos_az`` float64, ``tca`` datetime64[s], ``tca_az``, ``tca_el``,
        ``los`` datetime64[s], ``los_az``, ``duration_s`` int64, ``note`` str, ``sun_el``,
        ``light`` str, ``sunlit_s`` int64, ``visible`` bool, ``mag`` float64 (the least
        apparent magnitude over the visible seconds; NaN without a standard magnitude or a visible
        second), ``mag_time`` datetime64[s] (its first second; NaT where ``mag`` is NaN),
        ``age_days`` float64 (days from the epoch to the culmination). Angles in degrees at full precision
        (the CSV prints them with ``%.3f``). ``pandas.DataFrame(result)`` makes a table of it.
        Over a network the records lead with ``station`` str, the observer's name, and are in the
        order acquisition time, observer (in the order given), catalogue number, position.

    Raises
    ------
    ValueError
        No satellites, a value out of range, or a start that cannot be read.
    TypeError
        A value of the wrong type.

    Examples
    --------
    >>> table = passes(catalogue, Observer(48.8566, 2.3522, 35), "2023-11-19 00:00:00", hours=4)
    >>> table[["satnum", "aos", "tca_el"]][:2]
    """
    cores = _search_cores(satellites)
    network = not isinstance(observer, Observer)
    if network:
        names, sites, elevations = _named_observers(observer, min_elevation)
    for value, what in ((hours, "hours"), (min_elevation, "min_elevation"), (twilight, "twilight")):
        if isinstance(value, bool) or not isinstance(value, (int, float, _np.integer, _np.floating)):
            raise TypeError(f"{what} must be a number, not {type(value).__name__}.")
    if threads is not None and (isinstance(threads, bool) or not isinstance(threads, (int, _np.integer))):
        raise TypeError(f"threads must be an int or None, not {type(threads).__name__}.")
    if magnitudes is None:
        magnitudes = {}
    if not isinstance(magnitudes, _Mapping):
        raise TypeError(f"magnitudes must be a mapping of numbers or None, not {type(magnitudes).__name__}.")
    standard = {int(k): float(v) for k, v in magnitudes.items()}
    for value, what in ((max_magnitude, "max_magnitude"), (max_age, "max_age")):
        if value is not None and (isinstance(value, bool) or not isinstance(value, (int, float, _np.integer, _np.floating))):
            raise TypeError(f"{what} must be a number, not {type(value).__name__}.")
    if max_age is None or not 0 <= max_age <= 1e6:
        raise ValueError("max_age must be between 0 and 1000000 days.")
    if time_zone is not None:
        if not isinstance(time_zone, str):
            raise TypeError(f"time_zone must be a str or None, not {type(time_zone).__name__}.")
        _satellite.check_time_zone(time_zone)
    seconds = _start_seconds(start, time_zone)
    air = _atmosphere(refraction, pressure_hpa, temperature_c)
    fields = PASS_DTYPE_FIELDS
    limit = None if max_magnitude is None else float(max_magnitude)
    if network:
        columns, messages = _satellite.passes_network(
            cores, names, sites, elevations, seconds, float(hours), bool(visible), float(twilight),
            None if threads is None else int(threads), bool(exhaustive), standard, limit, float(max_age), air,
        )
        fields = (("station", "U"),) + PASS_DTYPE_FIELDS
    else:
        columns, messages = _satellite.passes(
            cores, observer._core, seconds, float(hours), float(min_elevation), bool(visible), float(twilight),
            None if threads is None else int(threads), bool(exhaustive), standard, limit, float(max_age), air,
        )
    for message in messages:
        _warnings.warn(message, UserWarning, stacklevel=2)
    table = _np.empty(len(columns["satnum"]), dtype=_pass_dtype(columns, fields))
    for name, kind in fields:
        values = columns[name]
        table[name] = _np.asarray(values, dtype="i8").view(kind) if kind.startswith("datetime64") else values
    return table if time_zone is None else _in_zone(table, time_zone)


def read_dimensions(path) -> dict:
    """The largest dimension of each object of the observers' list (``qs.mag``'s ``Sz1 Sz2 Sz3``).

    Parameters
    ----------
    path : str or os.PathLike
        The list (:func:`bundled_magnitudes_path` is the one installed with the package).

    Returns
    -------
    dict[int, float]
        Metres by catalogue number, for the objects whose dimensions the list gives.

    Raises
    ------
    ValueError
        The file cannot be opened or read.
    """
    return _satellite.read_dimensions(_os.fspath(path))


def transits(
    satellites,
    observer,
    start,
    days: float | None = None,
    hours: float | None = None,
    body: str = "both",
    radius_km: float = 50,
    threads: int | None = None,
    dimensions=None,
    max_age: float = 365,
) -> _np.ndarray:
    """Transits of the satellites across the Sun and the Moon near the observer: ``skytransits``.

    An event is a least distance, over continuous time, of a satellite's centreline (where the
    line from the body's centre through the satellite meets the ellipsoid raised by the
    observer's altitude) from the observer, at most `radius_km`, while the body is above the
    observer's horizon. The search is the library's (``search::searchTransits``); its times are
    exact to far below 0.01 s.

    Parameters
    ----------
    satellites : sequence of Satellite
        A :class:`Catalogue` or any sequence of satellites.
    observer : Observer
        The observer (its horizon, if any, is not used: the body's elevation above 0 decides).
    start : numpy.datetime64, datetime.datetime or str
        UTC, a whole second, as for :func:`passes`.
    days, hours : float, optional
        The span: at most 30 days (720 hours), more than 0; one of the two (default 7 days).
    body : {"sun", "moon", "both"}
        Which discs.
    radius_km : float
        How far the centreline may pass from the observer, more than 0 and at most 1000.
    threads : int, optional
        Threads of the search, 1 to 1024; None uses every core.
    dimensions : Mapping[int, float], optional
        Largest dimensions in metres by catalogue number (:func:`read_dimensions`), for
        ``size_arcsec``; None: NaN.
    max_age : float
        Leave out element sets whose epoch lies more than this many days from the span, and events
        that far from the epoch, with a warning that counts them.

    Returns
    -------
    numpy.ndarray, structured, shape ``(E,)``
        One record per event in ``skytransits``' row order (central time, then catalogue number),
        with the fields of its CSV in the CSV's order (:data:`TRANSIT_DTYPE_FIELDS`): times
        ``datetime64[us]`` (the CSV rounds them to 0.01 s), other values at full precision;
        ``duration_s`` is NaN for a near miss, ``illumination`` NaN for the Sun, ``size_arcsec`` NaN
        without a dimension.

    Raises
    ------
    ValueError
        No satellites, a value out of range, or a start that cannot be read.
    TypeError
        A value of the wrong type.

    Examples
    --------
    >>> table = transits(catalogue, Observer(48.8566, 2.3522, 35), "2023-11-10 00:00:00", days=30)
    >>> table[["satnum", "body", "central_time", "distance_km"]][:2]
    """
    cores = _search_cores(satellites)
    if not isinstance(observer, Observer):
        raise TypeError(f"observer must be an Observer, not {type(observer).__name__}.")
    for value, what in ((days, "days"), (hours, "hours"), (radius_km, "radius_km"), (max_age, "max_age")):
        if value is not None and (isinstance(value, bool) or not isinstance(value, (int, float, _np.integer, _np.floating))):
            raise TypeError(f"{what} must be a number, not {type(value).__name__}.")
    if days is not None and hours is not None:
        raise ValueError("give days or hours, not both.")
    if hours is None:
        span_days = 7 if days is None else float(days)
        if not 0 < span_days <= 30:
            raise ValueError("days must be more than 0 and at most 30.")
        hours = span_days * 24
    if body not in ("sun", "moon", "both"):
        raise ValueError('body must be "sun", "moon" or "both".')
    if threads is not None and (isinstance(threads, bool) or not isinstance(threads, (int, _np.integer))):
        raise TypeError(f"threads must be an int or None, not {type(threads).__name__}.")
    if dimensions is None:
        dimensions = {}
    if not isinstance(dimensions, _Mapping):
        raise TypeError(f"dimensions must be a mapping of numbers or None, not {type(dimensions).__name__}.")
    sizes = {int(k): float(v) for k, v in dimensions.items()}
    if max_age is None or not 0 <= max_age <= 1e6:
        raise ValueError("max_age must be between 0 and 1000000 days.")
    seconds = _start_seconds(start)
    columns, messages = _satellite.transits(
        cores, observer._core, seconds, float(hours), body != "moon", body != "sun", float(radius_km),
        None if threads is None else int(threads), sizes, float(max_age),
    )
    for message in messages:
        _warnings.warn(message, UserWarning, stacklevel=2)
    table = _np.empty(len(columns["satnum"]), dtype=_pass_dtype(columns, TRANSIT_DTYPE_FIELDS))
    for name, kind in TRANSIT_DTYPE_FIELDS:
        values = columns[name]
        table[name] = _np.asarray(values, dtype="i8").view(kind) if kind.startswith("datetime64") else values
    return table


def _in_zone(table: _np.ndarray, time_zone: str) -> _np.ndarray:
    """The table with its datetime64 fields as aware datetimes of the zone (None for NaT)."""
    import zoneinfo

    zone = zoneinfo.ZoneInfo(time_zone)
    times = [name for name in table.dtype.names if table.dtype[name].kind == "M"]
    dtype = _np.dtype([(name, object if name in times else table.dtype[name]) for name in table.dtype.names])
    local = _np.empty(table.shape, dtype=dtype)
    for name in table.dtype.names:
        if name not in times:
            local[name] = table[name]
            continue
        seconds = table[name].astype("datetime64[s]").astype("i8")
        nat = _np.isnat(table[name])
        local[name] = [None if missing else _datetime.datetime.fromtimestamp(int(t), zone)
                       for t, missing in zip(seconds, nat)]
    return local
