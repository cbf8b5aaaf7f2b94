# Type stub of the satellite package (see __init__.py for the documentation).
import datetime
import os
from collections.abc import Mapping, Sequence
from typing import IO, Any, Union

import numpy as np
import numpy.typing as npt

__version__: str

PASS_DTYPE_FIELDS: tuple[tuple[str, str], ...]

_Times = Union[np.datetime64, datetime.datetime, npt.ArrayLike]
_Start = Union[np.datetime64, datetime.datetime, str]

class Satellite:
    satnum: int
    name: str
    gravity: str
    epoch: np.datetime64
    mean_motion: float
    eccentricity: float
    inclination: float
    ra_of_asc_node: float
    arg_of_pericenter: float
    mean_anomaly: float
    bstar: float
    mean_motion_dot: float
    mean_motion_ddot: float
    @classmethod
    def from_tle(cls, line1: str, line2: str, name: str | None = ..., gravity: str = ...) -> Satellite: ...
    @classmethod
    def from_omm(cls, mapping: Mapping[str, str | float | int], gravity: str = ...) -> Satellite: ...
    def propagate(
        self, times: _Times
    ) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.int64]]: ...

class Catalogue(list[Satellite]):
    skipped: list[tuple[int, str, str]]
    def __init__(self, satellites: Sequence[Satellite] = ..., skipped: Sequence[tuple[int, str, str]] = ...) -> None: ...

def read_catalogue(
    source: str | os.PathLike[str] | bytes | IO[str] | IO[bytes], gravity: str = ...
) -> Catalogue: ...

class Observer:
    latitude_deg: float
    longitude_deg: float
    altitude_m: float
    horizon: list[tuple[float, float]] | None
    def __init__(
        self,
        latitude_deg: float,
        longitude_deg: float,
        altitude_m: float = ...,
        horizon: Sequence[tuple[float, float]] | None = ...,
    ) -> None: ...
    def horizon_at(self, azimuth_deg: float | npt.ArrayLike) -> npt.NDArray[np.float64]: ...
    def look_angles(
        self,
        satellite: Satellite,
        times: _Times,
        refraction: bool = ...,
        pressure_hpa: float = ...,
        temperature_c: float = ...,
    ) -> tuple[
        npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.int64]
    ]: ...
    def look_angles_many(
        self,
        satellites: Sequence[Satellite],
        times: _Times,
        fast: bool = ...,
        threads: int | None = ...,
        out: tuple[npt.NDArray[Any], ...] | None = ...,
    ) -> tuple[
        npt.NDArray[np.float64],
        npt.NDArray[np.float64],
        npt.NDArray[np.float64],
        npt.NDArray[np.float64],
        npt.NDArray[np.int64],
    ]: ...
    def sun_elevation(self, times: _Times) -> npt.NDArray[np.float64]: ...
    def frequencies(
        self,
        satellite: Satellite,
        transmitter: Mapping[str, Any],
        times: _Times,
        passband_offset_khz: float = ...,
    ) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]: ...
    def magnitude(
        self, satellite: Satellite, times: _Times, magnitudes: Mapping[int, float]
    ) -> npt.NDArray[np.float64]: ...

def propagate_many(
    satellites: Sequence[Satellite],
    times: _Times,
    fast: bool = ...,
    threads: int | None = ...,
    out: tuple[npt.NDArray[Any], ...] | None = ...,
) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.int64]]: ...
def sun_position(times: _Times) -> npt.NDArray[np.float64]: ...
def shadow(r: npt.ArrayLike, times: _Times) -> npt.NDArray[np.str_]: ...
def passes(
    satellites: Sequence[Satellite],
    observer: Observer
    | Mapping[str, Observer]
    | Sequence[tuple[str, Observer] | tuple[str, Observer, float]],
    start: _Start,
    hours: float = ...,
    min_elevation: float = ...,
    visible: bool = ...,
    twilight: float = ...,
    threads: int | None = ...,
    exhaustive: bool = ...,
    magnitudes: Mapping[int, float] | None = ...,
    max_magnitude: float | None = ...,
    max_age: float = ...,
    time_zone: str | None = ...,
    refraction: bool = ...,
    pressure_hpa: float = ...,
    temperature_c: float = ...,
) -> npt.NDArray[np.void]: ...
def read_magnitudes(path: str | os.PathLike[str]) -> dict[int, float]: ...
def read_horizon(path: str | os.PathLike[str]) -> list[tuple[float, float]]: ...

class Transmitters(list[dict[str, Any]]):
    skipped: list[tuple[int, str, str]]
    def __init__(
        self, transmitters: Sequence[dict[str, Any]] = ..., skipped: Sequence[tuple[int, str, str]] = ...
    ) -> None: ...
    def of(self, satnum: int) -> Transmitters: ...

def read_transmitters(source: str | os.PathLike[str] | bytes | IO[str] | IO[bytes], all: bool = ...) -> Transmitters: ...
def bundled_magnitudes_path() -> str: ...

TRANSIT_DTYPE_FIELDS: tuple[tuple[str, str], ...]

def read_dimensions(path: str | os.PathLike[str]) -> dict[int, float]: ...
def transits(
    satellites: Sequence[Satellite],
    observer: Observer,
    start: np.datetime64 | datetime.datetime | str,
    days: float | None = ...,
    hours: float | None = ...,
    body: str = ...,
    radius_km: float = ...,
    threads: int | None = ...,
    dimensions: Mapping[int, float] | None = ...,
    max_age: float = ...,
) -> np.ndarray: ...
