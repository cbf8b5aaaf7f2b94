"""Benchmarks of the Python package against the C++ it wraps, each as a ratio measured in one run.

1. Satellite.propagate over 1,000,000 times (one second apart, element set 00005 of the
   verification set) against the same loop in C++ (propagate_loop of the build: sgp4 with the
   integrator state kept, results stored in arrays). Best of the repetitions on each side; the
   sums of the positions must agree to the last bit.
2. satellite.read_catalogue + satellite.passes on the bundled catalogue (8854 element sets, the
   example observer, 48 hours from 2023-11-19 00:00:00 UTC, every core) against the whole
   skypasses process on the same work (--format csv to /dev/null). The two alternate; best of
   each.
3. Two Python threads each running satellite.passes (one search thread each, 100 element sets,
   12 hours, every second) against one such call: about 1 where the interpreter lock is released
   during the search and the machine gives the process two cores, about 2 where it is not. The
   same against SHA-256 hashing (which releases the lock too) tells what the machine gives.

    PYTHONPATH=<build>/python /usr/bin/python3 python/bench/bench_python.py --build <build>
"""

import argparse
import os
import hashlib
import subprocess
import sys
import threading
import time
from pathlib import Path

import numpy as np

import satellite

SOURCE = Path(__file__).resolve().parents[2]
CATALOGUE = SOURCE / "examples" / "catalogue" / "active-2023-11.txt"
LINE1 = "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753"
LINE2 = "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667"
STEPS = 1_000_000
STEP_MIN = 1 / 60
LOCATION = (48.8566, 2.3522, 35.0)
START = "2023-11-19 00:00:00"


def bench_propagate(build: Path, repeats: int) -> None:
    loop = build / "python" / "propagate_loop"
    out = subprocess.run([str(loop), LINE1, LINE2, str(STEPS), repr(STEP_MIN), str(repeats)],
                         check=True, capture_output=True, text=True).stdout.split()
    cpp_seconds, cpp_sum = float(out[0]), float(out[1])
    sat = satellite.Satellite.from_tle(LINE1, LINE2)
    minutes = np.arange(STEPS, dtype=np.float64) * STEP_MIN
    best = float("inf")
    for _ in range(repeats):
        started = time.perf_counter()
        r, v, error = sat.propagate(minutes)
        best = min(best, time.perf_counter() - started)
    total = 0.0
    for x in r.reshape(-1):  # summed in the C++ program's order
        total += float(x)
    if total != cpp_sum:
        sys.exit(f"propagate: the positions differ from the C++ loop's (sum {total!r} against {cpp_sum!r})")
    print(f"propagate, {STEPS} steps: Python {best:.3f} s, C++ loop {cpp_seconds:.3f} s, "
          f"ratio {best / cpp_seconds:.3f}")


def bench_passes(skypasses: str, repeats: int) -> None:
    command = [skypasses, str(CATALOGUE), "--location", ",".join(map(str, LOCATION)), "--start", START,
               "--format", "csv"]
    observer = satellite.Observer(*LOCATION)
    program, package = float("inf"), float("inf")
    for _ in range(repeats):
        started = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        program = min(program, time.perf_counter() - started)
        started = time.perf_counter()
        table = satellite.passes(satellite.read_catalogue(CATALOGUE), observer, START)
        package = min(package, time.perf_counter() - started)
    print(f"passes, bundled catalogue, 48 h, {os.cpu_count()} cores: Python {package:.2f} s, "
          f"skypasses {program:.2f} s, ratio {package / program:.3f} ({len(table)} passes)")


def one_and_two_threads(call, repeats: int) -> tuple[float, float]:
    """Wall time of one call, and of two calls on two Python threads at once (best of each)."""
    one, two = float("inf"), float("inf")
    for _ in range(repeats):
        started = time.perf_counter()
        call()
        one = min(one, time.perf_counter() - started)
        workers = [threading.Thread(target=call) for _ in range(2)]
        started = time.perf_counter()
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        two = min(two, time.perf_counter() - started)
    return one, two


def bench_threads(repeats: int) -> None:
    sats = satellite.read_catalogue(b"".join(CATALOGUE.read_bytes().splitlines(keepends=True)[: 3 * 100]))
    observer = satellite.Observer(*LOCATION)
    search = lambda: satellite.passes(sats, observer, START, hours=12, threads=1, exhaustive=True)  # noqa: E731
    search()  # warm up
    data = bytes(32 << 20)
    h_one, h_two = one_and_two_threads(lambda: hashlib.sha256(data).digest(), repeats)
    s_one, s_two = one_and_two_threads(search, repeats)
    print(f"two threads against one: passes {s_two / s_one:.2f} ({s_two:.2f} s, {s_one:.2f} s), "
          f"hashing {h_two / h_one:.2f}")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, required=True, help="the CMake build tree (-DSATELLITE_PYTHON=ON)")
    parser.add_argument("--skypasses", help="the skypasses program (default: the build's)")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--only", choices=["propagate", "passes", "threads"])
    args = parser.parse_args()
    if args.only not in ("passes", "threads"):
        bench_propagate(args.build, max(args.repeats, 3))
    if args.only == "threads":
        bench_threads(args.repeats)
        return
    if args.only != "propagate":
        bench_passes(args.skypasses or str(args.build / "skypasses" / "skypasses"), args.repeats)


if __name__ == "__main__":
    main()
