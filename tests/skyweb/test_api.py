"""skyweb's JSON interface against skypasses and skytrack on the same inputs (the same numbers),
its observer summary against the catalogue file read here, and its errors.

    test_api.py SKYWEB SKYPASSES SKYTRACK CATALOGUE_DIR
"""
import datetime
import json
import math
import os
import subprocess
import sys

from server import LOCATION, START, catalogue_path, running

# Satellites above the observer at START: a low orbit (ISS), a deep-space one (SDP4: DSP 2 in the
# geostationary belt) and a high eccentric one (AO-10).
NOW_SATELLITES = [25544, 5204, 14129]
NOW_KEYS = ["az", "el", "range_km", "range_rate_km_s", "lat", "lon", "alt_km", "light", "mag"]
PATH_KEYS = ["time", "az", "el", "lat", "lon", "alt_km", "light"]
PASS_HOURS = 6
# The server searches an hour past a request's span (and keeps it: a later start costs nothing);
# it gives the passes of that search that meet the span, flagged up at start or end as a search of
# the span alone would flag them.
SEARCH_AHEAD_HOURS = 1
ROWS = 100000  # limit: every row (the default is 1000)
# Fields a served pass record has beyond skypasses' record: those of a pass under way at the start.
UNDER_WAY_KEYS = ["true_aos", "true_aos_az"]


def as_skypasses(records):
    """The served records without the fields skypasses does not write."""
    return [{k: v for k, v in r.items() if k not in UNDER_WAY_KEYS} for r in records]


def span_end(start, hours=PASS_HOURS):
    t = datetime.datetime.strptime(start, "%Y-%m-%d %H:%M:%S") + datetime.timedelta(hours=hours)
    return t.strftime("%Y-%m-%d %H:%M:%S")


def within(records, start, end):
    """skypasses' records of a longer span as the server gives those of [start, end]: the passes that
    meet it, the note's "up at start" and "up at end" of that span."""
    out = []
    for r in records:
        if r["aos"] > end or r["los"] < start:
            continue
        stopped = r["note"][r["note"].index("stopped: "):] if "stopped: " in r["note"] else ""
        up = {(True, False): "up at start", (False, True): "up at end", (True, True): "up at start and end"}.get(
            (r["aos"] <= start, r["los"] >= end), "")
        out.append(dict(r, note="; ".join(x for x in [up, stopped] if x)))
    return out


def served_records(skypasses, catalogue, *options, start=START):
    """What the server answers for PASS_HOURS from `start` with skypasses' `options`."""
    records = skypasses_records(skypasses, catalogue, *options, start=start, hours=PASS_HOURS + SEARCH_AHEAD_HOURS)
    return within(records, start, span_end(start))


def skytrack_records(skytrack, catalogue, satnum, seconds):
    """skytrack's JSON records from START for `seconds` seconds."""
    out = subprocess.run([skytrack, catalogue, "--satellite", str(satnum), "--location", LOCATION, "--start", START,
                          "--speed", "100000", "--duration", str(seconds), "--format", "json"],
                         capture_output=True, text=True, check=True, timeout=60).stdout
    return [json.loads(line) for line in out.splitlines()]


def skypasses_records(skypasses, catalogue, *options, start=START, hours=PASS_HOURS):
    out = subprocess.run([skypasses, catalogue, "--location", LOCATION, "--start", start, "--hours", str(hours),
                          "--format", "json", *options], capture_output=True, text=True, check=True, timeout=120).stdout
    return json.loads(out)


def tle_epochs(catalogue):
    """Oldest and newest epoch of the TLE file as "YYYY-MM-DD HH:MM:SS" (whole seconds, floor),
    from the epoch field of each line 1 (two-digit year, 57-99 the 1900s, day of the year)."""
    import datetime
    epochs = []
    with open(catalogue) as f:
        for line in f:
            if line.startswith("1 "):
                yy, day = int(line[18:20]), float(line[20:32])
                year = 1900 + yy if yy >= 57 else 2000 + yy
                t = datetime.datetime(year, 1, 1) + datetime.timedelta(days=day - 1)
                epochs.append(t.replace(microsecond=0))
    return len(epochs), min(epochs).strftime("%Y-%m-%d %H:%M:%S"), max(epochs).strftime("%Y-%m-%d %H:%M:%S")


def check_values(server, skypasses, skytrack, catalogue):
    # /api/now at START: the values skytrack records for the same second.
    status, _, now = server.get("/api/now")
    assert status == 200 and now["time"] == START, now.get("time")
    by_satnum = {s["satnum"]: s for s in now["satellites"]}
    assert all(s["el"] >= 0 for s in now["satellites"])
    # The magnitudes (both sides from the bundled observers' list): some lit satellites have one.
    with_mag = [s["satnum"] for s in now["satellites"] if s["mag"] is not None]
    assert len(with_mag) >= 3, with_mag
    assert all(s["light"] != "umbra" for s in now["satellites"] if s["mag"] is not None)
    for satnum in NOW_SATELLITES + with_mag[:3]:
        record = skytrack_records(skytrack, catalogue, satnum, 0)[0]
        assert record["time"] == START
        served = by_satnum[satnum]
        for key in NOW_KEYS:
            assert served[key] == record[key], (satnum, key, served[key], record[key])
    # min_el keeps exactly the satellites at or above it.
    status, _, high = server.get("/api/now", {"min_el": 40})
    assert [s["satnum"] for s in high["satellites"]] == [s["satnum"] for s in now["satellites"] if s["el"] >= 40]

    # /api/path: skytrack's records second by second.
    records = skytrack_records(skytrack, catalogue, 25544, 20)
    status, _, path = server.get("/api/path", {"satellite": 25544, "start": START, "seconds": 20, "step": 1})
    assert status == 200 and len(path["points"]) == 21 == len(records[:21])
    for point, record in zip(path["points"], records):
        assert [point[k] for k in PATH_KEYS] == [record[k] for k in PATH_KEYS], (point, record)
    status, _, stepped = server.get("/api/path", {"satellite": 25544, "start": START, "seconds": 20, "step": 7})
    assert [p["time"] for p in stepped["points"]] == [records[k]["time"] for k in (0, 7, 14)]

    # /api/passes: skypasses' JSON records with the same options. A year later the passes of two
    # deep-space sets (epochs in November 2023) are beyond the default --max-age of 365 days.
    a_year_later = "2024-12-18 19:40:00"
    deep = {"satellite": "5204,14129"}
    deep_options = ["--satellite", "5204,14129"]
    for params, options, start in [({}, [], START),
                                   ({"min_el": 30, "visible": "yes"}, ["--min-elevation", "30", "--visible"], START),
                                   ({"name": "iss", "min_el": 0}, ["--name", "iss", "--min-elevation", "0"], START),
                                   ({"satellite": "25544,5204"}, ["--satellite", "25544,5204"], START),
                                   ({"max_mag": 7}, ["--max-magnitude", "7"], START),
                                   ({"max_age": 1.5}, ["--max-age", "1.5"], START),
                                   (deep, deep_options, a_year_later),
                                   (dict(deep, max_age=400), deep_options + ["--max-age", "400"], a_year_later)]:
        query = dict({"start": start, "hours": PASS_HOURS, "limit": ROWS}, **params)
        status, _, body = server.get("/api/passes", query)
        assert status == 200, body
        expected = served_records(skypasses, catalogue, *options, start=start)
        assert as_skypasses(body["passes"]) == expected and body["total"] == len(expected), (params, len(body["passes"]), len(expected))
        assert expected or (start == a_year_later and "max_age" not in params), params
    assert 0 < len(skypasses_records(skypasses, catalogue, "--max-age", "1.5")) < len(skypasses_records(skypasses, catalogue))
    # The passes of the first PASS_HOURS hours inside the span: those of skypasses over the span.
    alone = {json.dumps(r, sort_keys=True) for r in skypasses_records(skypasses, catalogue)}
    inside = [r for r in served_records(skypasses, catalogue) if r["los"] < span_end(START) and not r["note"]]
    assert inside and all(json.dumps(r, sort_keys=True) in alone for r in inside)
    # limit: the first rows, and the count of them all; 1000 by default.
    everything = served_records(skypasses, catalogue)
    assert len(everything) > 1000
    for limit, rows in [(5, 5), (None, 1000)]:
        query = {"start": START, "hours": PASS_HOURS}
        if limit:
            query["limit"] = limit
        status, _, limited = server.get("/api/passes", query)
        assert as_skypasses(limited["passes"]) == everything[:rows] and limited["total"] == len(everything), limit
    check_under_way(server, skypasses, catalogue, everything)
    check_footprint(server)

    # /api/observer: what the catalogue file holds.
    count, oldest, newest = tle_epochs(catalogue)
    status, _, o = server.get("/api/observer")
    assert (o["sets_read"], o["sets_skipped"], o["sets_usable"]) == (count, 0, count)
    assert (o["oldest_epoch"], o["newest_epoch"]) == (oldest, newest), (o, oldest, newest)
    assert (o["latitude"], o["longitude"], o["altitude_m"]) == (52, 4, 0)
    assert o["clock"] == START and o["catalogue_error"] is None
    # The longest path the server gives, which the page asks for: one more second is refused.
    assert server.get("/api/path", {"satellite": 25544, "seconds": o["path_max_seconds"], "step": 3600})[0] == 200
    assert server.get("/api/path", {"satellite": 25544, "seconds": o["path_max_seconds"] + 1})[0] == 400


def check_under_way(server, skypasses, catalogue, everything):
    """A pass under way at the start: its true acquisition is that of skypasses searching from a day
    earlier (null where it was already up then); whole_span splits off the passes up all the span."""
    status, _, body = server.get("/api/passes", {"start": START, "hours": PASS_HOURS, "limit": ROWS})
    served = body["passes"]
    earlier = skypasses_records(skypasses, catalogue, start="2023-11-17 19:40:00", hours=24 + PASS_HOURS)
    under_way = [r for r in served if r["note"].startswith("up at start")]
    assert len(under_way) > 10 and any(r["true_aos"] for r in under_way), len(under_way)
    for r in served:
        if r not in under_way:
            assert not set(UNDER_WAY_KEYS) & set(r), r
            continue
        # The pass of that element set under way at START in the earlier search.
        before = [e for e in earlier if (e["satnum"], e["name"]) == (r["satnum"], r["name"])
                  and e["aos"] < START <= e["los"]]
        assert len(before) == 1, (r, before)
        if before[0]["aos"] == "2023-11-17 19:40:00":
            assert r["true_aos"] is None and r["true_aos_az"] is None, (r, before[0])
        else:
            assert (r["true_aos"], r["true_aos_az"]) == (before[0]["aos"], before[0]["aos_az"]), (r, before[0])
    whole = [r for r in everything if r["note"] == "up at start and end"]
    assert whole and len(whole) < len(everything)
    for flag, expected in [("yes", whole), ("no", [r for r in everything if r not in whole])]:
        status, _, split = server.get("/api/passes", {"start": START, "hours": PASS_HOURS, "whole_span": flag,
                                                      "limit": ROWS})
        assert as_skypasses(split["passes"]) == expected and split["total"] == len(expected), flag
    # under_way splits off the passes up at the first second (skypasses' note "up at start"), alone
    # and with whole_span; the rising ones all start at or after START.
    up = [r for r in everything if r["note"].startswith("up at start")]
    rising = [r for r in everything if r not in up]
    assert rising and all(r["aos"] >= START for r in rising)
    for query, expected in [({"under_way": "yes"}, up), ({"under_way": "no"}, rising),
                            ({"under_way": "yes", "whole_span": "no"}, [r for r in up if r not in whole]),
                            ({"under_way": "no", "whole_span": "yes"}, []),
                            ({"under_way": "no", "limit": 5}, rising[:5])]:
        status, _, split = server.get("/api/passes", dict({"start": START, "hours": PASS_HOURS, "limit": ROWS}, **query))
        assert status == 200 and as_skypasses(split["passes"]) == expected, query
        assert split["total"] == (len(rising) if query.get("limit") else len(expected)), query
        assert all(("true_aos" in r) == (r["note"].startswith("up at start")) for r in split["passes"]), query


def check_footprint(server):
    """The footprint of /api/path's first point: a closed ring around the sub-satellite point, north
    first (on its meridian), each point near the edge of a 6371 km sphere's footprint, acos(R / (R + h))
    away (within the Earth's flattening)."""
    status, _, path = server.get("/api/path", {"satellite": 25544, "start": START, "seconds": 0})
    ring, p = path["footprint"], path["points"][0]
    assert len(ring) == 73 and ring[0] == ring[-1], len(ring)
    assert ring[0][1] == p["lon"] and ring[0][0] > p["lat"], (ring[0], p)
    expected = math.degrees(math.acos(6371 / (6371 + p["alt_km"])))
    lat1, lon1 = math.radians(p["lat"]), math.radians(p["lon"])
    for lat, lon in ring:
        lat2, lon2 = math.radians(lat), math.radians(lon)
        d = math.degrees(math.acos(min(1, math.sin(lat1) * math.sin(lat2) +
                                       math.cos(lat1) * math.cos(lat2) * math.cos(lon2 - lon1))))
        assert abs(d - expected) < 0.3, (lat, lon, d, expected)


# (method, path, query, status, a text the error must hold)
ERRORS = [
    ("GET", "/api/now", {"min_el": "abc"}, 400, "min_el"),
    ("GET", "/api/now", {"min_el": "91"}, 400, "min_el"),
    ("GET", "/api/stream", {"min_el": "x"}, 400, "min_el"),
    ("GET", "/api/passes", {"hours": "0"}, 400, "hours"),
    ("GET", "/api/passes", {"hours": "169"}, 400, "hours"),
    ("GET", "/api/passes", {"start": "2023-13-01 00:00:00"}, 400, "start"),
    ("GET", "/api/passes", {"visible": "maybe"}, 400, "visible"),
    ("GET", "/api/passes", {"satellite": "12x"}, 400, "satellite"),
    ("GET", "/api/passes", {"limit": "-1"}, 400, "limit"),
    ("GET", "/api/passes", {"limit": "100001"}, 400, "limit"),
    ("GET", "/api/passes", {"whole_span": "maybe"}, 400, "whole_span"),
    ("GET", "/api/passes", {"under_way": "now"}, 400, "under_way"),
    ("GET", "/api/passes", {"mode": "FM"}, 400, "mode: no list of transmitters"),
    ("GET", "/api/passes", {"max_mag": "bright"}, 400, "max_mag"),
    ("GET", "/api/passes", {"max_mag": "51"}, 400, "max_mag"),
    ("GET", "/api/passes", {"max_age": "old"}, 400, "max_age"),
    ("GET", "/api/passes", {"max_age": "-1"}, 400, "max_age"),
    ("GET", "/api/passes", {"max_age": "1000001"}, 400, "max_age"),
    ("GET", "/api/path", {}, 400, "satellite"),
    ("GET", "/api/path", {"satellite": "25544", "seconds": "86401"}, 400, "seconds"),
    ("GET", "/api/path", {"satellite": "25544", "step": "0"}, 400, "step"),
    ("GET", "/api/path", {"satellite": "99999999"}, 404, "99999999"),
    ("GET", "/api/nothing", {}, 404, "/api/nothing"),
    ("GET", "/../../etc/passwd", {}, 404, ""),
    ("GET", "/index.html/../../skyweb.cpp", {}, 404, ""),
    ("POST", "/api/now", {}, 405, "POST"),
    ("DELETE", "/api/passes", {}, 405, "DELETE"),
]


def check_errors(server):
    for method, path, query, status, text in ERRORS:
        got, headers, body = server.get(path, query, method=method)
        assert got == status, (method, path, query, got, body)
        assert isinstance(body, dict) and text in body["error"], (path, query, body)
        if status == 405:
            assert headers.get("Allow") == "GET, HEAD"


def check_page_files(server):
    status, headers, page = server.get("/")
    assert status == 200 and headers["Content-Type"].startswith("text/html") and 'id="sky"' in page
    for path in ["/app.js", "/sky.js", "/map.js", "/station.js", "/util.js", "/style.css", "/land-110m.json", "/land-110m.LICENSE"]:
        status, headers, _ = server.get(path)
        assert status == 200, path
        assert headers["X-Content-Type-Options"] == "nosniff"


def check_mode(server, skypasses, catalogue, transmitters):
    """With a list of transmitters: the passes of the satellites with a transmitter of a mode, those
    skypasses --transmitters FILE --mode TEXT finds (without its radio columns)."""
    with open(transmitters) as f:
        usable = [t for t in json.load(f) if t.get("alive") is True and t.get("status") == "active"]
    status, _, o = server.get("/api/observer")
    assert o["transmitters"] == len(usable), (o["transmitters"], len(usable))
    counts = []
    for mode in ["FM", "afsk", "USB", "no-such-mode"]:
        status, _, body = server.get("/api/passes", {"start": START, "hours": PASS_HOURS, "min_el": 0, "mode": mode})
        assert status == 200, body
        expected = [{k: v for k, v in r.items() if k not in ("downlink_mhz", "mode")} for r in skypasses_records(
            skypasses, catalogue, "--transmitters", transmitters, "--mode", mode, "--min-elevation", "0")]
        # The passes still up at the span's end are compared by their start only: the kept search of
        # a selection of satellites carries them on past the end where skypasses cuts them there.
        start_of = lambda r: (r["satnum"], r["name"], r["aos"], r["aos_az"])
        served = as_skypasses(body["passes"])
        assert [start_of(r) for r in served] == [start_of(r) for r in expected], (mode, len(served), len(expected))
        ended = [(a, b) for a, b in zip(served, expected) if "up at end" not in b["note"]]
        assert all(a == b for a, b in ended), (mode, [(a, b) for a, b in ended if a != b][:1])
        counts.append(len(expected))
    assert all(counts[:3]) and counts[-1] == 0, counts
    status, _, body = server.get("/api/passes", {"mode": ""})
    assert status == 400 and body["error"] == "mode: empty text", body


def main(skyweb, skypasses, skytrack, catalogue_dir):
    catalogue = catalogue_path(catalogue_dir)
    with running(skyweb, catalogue) as server:
        check_values(server, skypasses, skytrack, catalogue)
        check_errors(server)
        check_page_files(server)
    transmitters = os.path.join(os.path.dirname(os.path.abspath(catalogue_dir)), "radio", "transmitters.json")
    with running(skyweb, catalogue, "--transmitters", transmitters) as server:
        check_mode(server, skypasses, catalogue, transmitters)
    print("API checks passed")


if __name__ == "__main__":
    main(*sys.argv[1:])
