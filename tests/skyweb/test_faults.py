"""skyweb under load and faults, on the loopback only, bounded in count and time: 200 concurrent
requests; 100 stream clients for 30 seconds with an event each second to all of them; idle and
half-sent connections closed; oversize heads and bodies refused; stream clients beyond the limit
refused with 503; the catalogue replaced by garbage and back, the magnitude file taken away and
replaced. The server answers through it all.

    test_faults.py SKYWEB CATALOGUE_DIR
"""
import concurrent.futures
import json
import os
import shutil
import socket
import sys
import tempfile
import threading
import time

from server import catalogue_path, running, wait_for

# From eight addresses of the loopback network, 25 each: one address may hold 32 connections at
# once (the server refuses more with 503).
CONCURRENT_REQUESTS = 200
REQUEST_ADDRESSES = 8
STREAM_CLIENTS = 100
STREAM_SECONDS = 30
CLOSE_WITHIN_SECONDS = 12  # the server's read and keep-alive timeouts are 5 s
CLOCK_TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS_PER_SECOND


def connect(server, source="127.0.0.1"):
    """A connection from `source`, an address of the loopback network (127.0.0.0/8)."""
    return socket.create_connection(("127.0.0.1", server.port), timeout=30, source_address=(source, 0))


def closed_within(s, seconds):
    """True when the server closes `s` within `seconds` (whatever it sends first)."""
    s.settimeout(seconds)
    deadline = time.monotonic() + seconds
    try:
        while time.monotonic() < deadline:
            if not s.recv(65536):
                return True
    except (socket.timeout, TimeoutError):
        return False
    except ConnectionResetError:
        return True
    return False


def raw_answer(server, data):
    """(status, body) of the answer to the bytes `data`."""
    s = connect(server)
    try:
        s.sendall(data)
        f = s.makefile("rb")
        status = int(f.readline().split()[1])
        length = 0
        for line in iter(f.readline, b"\r\n"):
            name, _, value = line.decode().partition(":")
            if name.lower() == "content-length":
                length = int(value)
        return status, f.read(length).decode()
    finally:
        s.close()


def check_concurrent_requests(server):
    paths = ["/api/now", "/api/observer", "/", "/api/path?satellite=25544&seconds=600&step=10", "/app.js"]
    def one(k):
        return server.get(paths[k % len(paths)], timeout=60, source="127.0.0.%d" % (10 + k % REQUEST_ADDRESSES))[0]
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(CONCURRENT_REQUESTS) as pool:
        statuses = list(pool.map(one, range(CONCURRENT_REQUESTS)))
    assert statuses == [200] * CONCURRENT_REQUESTS, statuses
    print(f"{CONCURRENT_REQUESTS} concurrent requests in {time.monotonic() - started:.2f} s")


class StreamClient(threading.Thread):
    """Reads the event stream and counts the `now` events (each must be whole JSON)."""

    def __init__(self, server, seconds, source):
        super().__init__(daemon=True)
        self.server, self.seconds, self.events, self.times, self.error = server, seconds, 0, set(), None
        self.source = source

    def run(self):
        try:
            s = connect(self.server, self.source)
            s.sendall(b"GET /api/stream?min_el=10 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            f = s.makefile("rb")
            assert b" 200 " in f.readline()
            deadline = time.monotonic() + self.seconds
            event = None
            while time.monotonic() < deadline:
                line = f.readline().decode()
                if not line:
                    raise AssertionError("stream closed")
                if line.startswith("event: "):
                    event = line[7:].strip()
                elif line.startswith("data: ") and event == "now":
                    body = json.loads(line[6:])
                    self.times.add(body["time"])
                    self.events += 1
            s.close()
        except Exception as e:  # reported by the test
            self.error = repr(e)


def check_streams(server):
    # From four addresses: the server takes at most 32 connections from one.
    clients = [StreamClient(server, STREAM_SECONDS, "127.0.0.%d" % (2 + k % 4)) for k in range(STREAM_CLIENTS)]
    before = cpu_seconds(server.process.pid)
    started = time.monotonic()
    for c in clients:
        c.start()
    # The server keeps answering meanwhile.
    time.sleep(STREAM_SECONDS / 2)
    assert server.get("/api/observer")[0] == 200
    for c in clients:
        c.join(STREAM_SECONDS + 30)
    elapsed = time.monotonic() - started
    cpu = cpu_seconds(server.process.pid) - before
    errors = [c.error for c in clients if c.error]
    assert not errors, errors[:3]
    events = [c.events for c in clients]
    # An event each (real) second to every client: 30 seconds give at least 25 whatever the start
    # (half of them in a build instrumented by the sanitizers, whose sky of a second takes longer).
    least = STREAM_SECONDS // 2 if os.environ.get("SKYWEB_INSTRUMENTED_BUILD") else STREAM_SECONDS - 5
    assert min(events) >= least, events
    assert max(events) <= STREAM_SECONDS + 2, events
    print(f"{STREAM_CLIENTS} stream clients for {STREAM_SECONDS} s: {min(events)} to {max(events)} events each; "
          f"server CPU {cpu:.2f} s over {elapsed:.1f} s = {cpu / elapsed:.2f} core")


def check_connections(server):
    idle = connect(server)
    half = connect(server)
    half.sendall(b"GET /api/now HTTP/1.1\r\nHost: 127.0.0.1\r\n")  # no blank line: the head is never finished
    assert closed_within(idle, CLOSE_WITHIN_SECONDS), "an idle connection stayed open"
    assert closed_within(half, CLOSE_WITHIN_SECONDS), "a half-sent request stayed open"
    idle.close()
    half.close()

    # Oversize heads: the request line alone, the headers together, one header line.
    close = b"Connection: close\r\n"
    filler = b"".join(b"X-Filler-%d: %s\r\n" % (k, b"b" * 1000) for k in range(10))
    for what, head, status, error in [
            ("a request line over 8 KiB", b"GET /api/now?x=" + b"a" * 8200 + b" HTTP/1.1\r\n", 431,
             "request line and headers over 8 KiB"),
            ("a request line of 64 KiB", b"GET /api/now?x=" + b"a" * 65536 + b" HTTP/1.1\r\n", 431,
             "request line and headers over 8 KiB"),
            ("headers over 8 KiB together", b"GET /api/now HTTP/1.1\r\n" + filler, 431,
             "request line and headers over 8 KiB"),
            ("one header line over 8 KiB", b"GET /api/now HTTP/1.1\r\nX-Big: " + b"b" * 9000 + b"\r\n", 431,
             "request line and headers over 8 KiB"),
            ("101 header lines", b"GET /api/now HTTP/1.1\r\n" + b"".join(b"X-%d: 1\r\n" % k for k in range(100)), 431,
             "more than 100 header lines")]:
        got, body = raw_answer(server, head + b"Host: 127.0.0.1\r\n" + close + b"\r\n")
        assert got == status and json.loads(body)["error"] == error, (what, got, body)
    # Just within the limit: served.
    line = b"GET /api/now?x=" + b"a" * 8000 + b" HTTP/1.1\r\n"
    assert raw_answer(server, line + b"Host: 127.0.0.1\r\n" + close + b"\r\n")[0] == 200
    status, _, body = server.get("/api/now", method="POST", body=b"x" * (64 * 1024 + 1),
                                 headers={"Content-Type": "application/json"})
    assert status == 413, (status, body)
    assert server.get("/api/observer")[0] == 200


def check_stream_limit(skyweb, catalogue):
    limit = 3
    with running(skyweb, catalogue, "--max-streams", str(limit)) as server:
        held = []
        for _ in range(limit):
            s = connect(server)
            s.sendall(b"GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            assert b" 200 " in s.recv(4096)
            held.append(s)
        started = time.monotonic()
        status, headers, body = server.get("/api/stream", timeout=10)
        assert status == 503 and "Retry-After" in headers, (status, body)
        assert time.monotonic() - started < 5
        assert server.get("/api/now")[0] == 200
        held.pop().close()
        # The place is free again once the server sees the client gone (at its next event).
        def admitted():
            s = connect(server)
            s.sendall(b"GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            ok = b" 200 " in s.recv(4096)
            if ok:
                held.append(s)
            else:
                s.close()
            return ok
        wait_for(admitted, 15, "a stream place after a client left")
        for s in held:
            s.close()


def check_catalogue_swap(skyweb, catalogue_dir):
    folder = tempfile.mkdtemp(prefix="skyweb-catalogue-")
    try:
        path = os.path.join(folder, "catalogue.txt")
        shutil.copy(catalogue_path(catalogue_dir), path)
        magnitudes = os.path.join(folder, "mags.csv")
        with open(magnitudes, "w") as f:
            f.write("satnum,std_mag\n25544,-1.8\n5204,5.0\n")
        with running(skyweb, path, "--magnitudes", magnitudes) as server:
            usable = server.get("/api/observer")[2]["sets_usable"]
            # Garbage in place of the file: the old catalogue stays, the error is shown.
            with open(path + ".new", "w") as f:
                f.write("this is no catalogue\n" * 100)
            os.replace(path + ".new", path)
            o = wait_for(lambda: (lambda o: o if o["catalogue_error"] else None)(server.get("/api/observer")[2]), 15,
                         "the catalogue error")
            assert "no readable element set" in o["catalogue_error"] and o["sets_usable"] == usable, o
            status, _, now = server.get("/api/now")
            assert status == 200 and now["catalogue_error"] and now["satellites"]
            # A smaller catalogue: swapped in whole.
            shutil.copy(os.path.join(catalogue_dir, "new-numbers.tle"), path + ".new")
            os.replace(path + ".new", path)
            o = wait_for(lambda: (lambda o: o if o["catalogue_error"] is None else None)(server.get("/api/observer")[2]),
                         15, "the new catalogue")
            assert 0 < o["sets_usable"] < usable, o
            # And back.
            shutil.copy(catalogue_path(catalogue_dir), path + ".new")
            os.replace(path + ".new", path)
            wait_for(lambda: server.get("/api/observer")[2]["sets_usable"] == usable, 15, "the first catalogue again")
            assert server.get("/api/passes", {"hours": 1, "name": "iss"})[0] == 200

            # The magnitude file taken away: the table stays, the error shows; a new file is taken.
            mag_of = lambda satnum: next(s["mag"] for s in server.get("/api/now")[2]["satellites"]
                                         if s["satnum"] == satnum)
            before = mag_of(5204)  # sunlit in the geostationary belt
            assert server.get("/api/observer")[2]["magnitudes"] == 2 and before is not None
            os.remove(magnitudes)
            o = wait_for(lambda: (lambda o: o if o["magnitudes_error"] else None)(server.get("/api/observer")[2]), 15,
                         "the magnitudes' error")
            assert o["magnitudes_error"] == "cannot open " + magnitudes and o["magnitudes"] == 2, o
            now = server.get("/api/now")[2]
            assert now["magnitudes_error"] == o["magnitudes_error"] and mag_of(5204) == before
            with open(magnitudes + ".new", "w") as f:
                f.write("satnum,std_mag\n5204,3.0\n")
            os.replace(magnitudes + ".new", magnitudes)
            o = wait_for(lambda: (lambda o: o if o["magnitudes_error"] is None else None)(server.get("/api/observer")[2]),
                         15, "the new magnitudes")
            assert o["magnitudes"] == 1, o
            assert abs(mag_of(5204) - (before - 2)) < 0.11, (mag_of(5204), before)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main(skyweb, catalogue_dir):
    catalogue = catalogue_path(catalogue_dir)
    with running(skyweb, catalogue, speed="1") as server:
        check_concurrent_requests(server)
        check_connections(server)
        check_streams(server)
        assert server.alive()
    check_stream_limit(skyweb, catalogue)
    check_catalogue_swap(skyweb, catalogue_dir)
    print("fault and load checks passed")


if __name__ == "__main__":
    main(*sys.argv[1:])
