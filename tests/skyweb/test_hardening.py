"""skyweb against one hostile client on the network or a hostile page in the operator's browser, on
the loopback only (127.0.0.0/8: the hostile client and the others from different addresses),
bounded in count and time:
  1. memory before the token: a chunked body, a body without Content-Length, 100 MB of short
     header lines: each refused after at most 8 KiB of head, the server's memory unchanged;
  2. ranges: 100 ranges on the interface, 1,901 on a page file: the whole body once;
  3. slow clients: 300 connections from one address sending a header byte every 4 s leave another
     client's requests answered within 1 s and a stop answered at once;
  4. cost: a kept search serves a later start without searching again; at most four searches wait,
     the others are refused with 503 and Retry-After at once (a transit search too); 1000 rows by default;
  5. the Host check on every path (421), the names of --allow-host accepted;
  and a request the server refuses itself (400, 431) closes its connection.

    test_hardening.py SKYWEB CATALOGUE_DIR
"""
import concurrent.futures
import gzip
import os
import select
import shutil
import socket
import sys
import time

from server import catalogue_path, running, wait_for
from test_station import daemon, free_port

MIB = 1024 * 1024
SLOW_CONNECTIONS = 300
SLOW_BYTE_SECONDS = 4
SLOW_TEST_SECONDS = 16
ANSWER_WITHIN_SECONDS = 1.0
# Under the sanitizers a second's sky of the whole catalogue takes about a second of processor time:
# /api/now may wait for it.
INSTRUMENTED = bool(os.environ.get("SKYWEB_INSTRUMENTED_BUILD"))
HOSTILE = "127.0.0.1"  # the hostile client's address; the others come from other loopback addresses


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise AssertionError("no VmRSS")


def connect(server, source=HOSTILE, timeout=10):
    return socket.create_connection(("127.0.0.1", server.port), timeout=timeout, source_address=(source, 0))


def flood(server, head, piece, most_bytes, seconds=20):
    """Sends `head`, then `piece` over and over (at most `most_bytes`), reading what the server
    answers meanwhile; (the answer's bytes, bytes sent, whether the server closed)."""
    s = connect(server)
    s.setblocking(False)
    answer, sent, closed = b"", 0, False
    data = head
    deadline = time.monotonic() + seconds
    try:
        while time.monotonic() < deadline and not closed:
            readable, writable, _ = select.select([s], [s] if sent < most_bytes else [], [], 1)
            if readable:
                try:
                    got = s.recv(65536)
                except ConnectionResetError:
                    got = b""
                answer += got
                closed = not got
            if writable and not closed:
                try:
                    n = s.send(data)
                except (BrokenPipeError, ConnectionResetError):
                    closed = True
                    continue
                sent += n
                data = data[n:] or piece
    finally:
        s.close()
    return answer, sent, closed


def status_of(answer):
    return int(answer.split(b" ", 2)[1]) if answer.startswith(b"HTTP/1.1 ") else None


def check_memory_before_token(server):
    before = rss_mib(server.process.pid)
    cases = [
        ("a chunked body of up to 200 MiB",
         b"POST /api/station/track HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
         b"Transfer-Encoding: chunked\r\n\r\n", b"10000\r\n" + b"x" * 65536 + b"\r\n", 200 * MIB, 411),
        ("a body without Content-Length",
         b"POST /api/station/stop HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n\r\n",
         b"x" * 65536, 100 * MIB, 411),
        ("100 MB of short header lines", b"GET /api/now HTTP/1.1\r\n", b"X-A: b\r\n" * 8192, 100 * MIB, 431),
        ("a body over 64 KiB announced",
         b"POST /api/station/track HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 209715200\r\n\r\n",
         b"x" * 65536, 200 * MIB, 413),
    ]
    for what, head, piece, most, status in cases:
        started = time.monotonic()
        answer, sent, closed = flood(server, head, piece, most)
        assert status_of(answer) == status, (what, answer[:200])
        assert closed, (what, "the connection stayed open")
        # Refused within a few pieces: the server read at most its drain of 256 KiB past the head.
        assert sent < 16 * MIB, (what, sent)
        print(f"{what}: {status} after {sent / MIB:.2f} MiB sent, closed in {time.monotonic() - started:.2f} s")
    grown = rss_mib(server.process.pid) - before
    assert grown < (64 if INSTRUMENTED else 16), f"the server grew by {grown:.1f} MiB"
    print(f"server memory {before:.1f} MiB, grown by {grown:.1f} MiB")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def check_cost(skyweb, catalogue):
    with running(skyweb, catalogue) as server:
        pid = server.process.pid
        # Two days at -90 degrees: every set up all the time. Searched once; a start a second or an
        # hour later, or a shorter span inside, is served by the same search.
        before = cpu_seconds(pid)
        status, _, first = server.get("/api/passes", {"start": "2023-11-18 19:40:00", "hours": 48, "min_el": -90,
                                                      "limit": 0}, timeout=280)
        searched = cpu_seconds(pid) - before
        assert status == 200 and first["total"] > 8000 and first["passes"] == [], (status, first.get("total"))
        for start, hours in [("2023-11-18 19:40:01", 48), ("2023-11-18 20:40:00", 48), ("2023-11-19 00:00:00", 6)]:
            before = cpu_seconds(pid)
            status, _, later = server.get("/api/passes", {"start": start, "hours": hours, "min_el": -90, "limit": 0})
            again = cpu_seconds(pid) - before
            assert status == 200 and later["total"] > 8000, (start, status)
            assert again < max(0.5, searched / 10), (start, again, searched)
        print(f"two days at -90 degrees: {searched:.2f} CPU-s; a later start, an hour later, a day inside: "
              f"{again:.3f} CPU-s")
        # Ten different searches at once: one under way, four waiting, the rest refused at once.
        def one(k):
            t = time.monotonic()
            status, headers, _ = server.get("/api/passes", {"start": "2023-11-25 00:00:00", "hours": 24,
                                                            "min_el": -90 + k, "limit": 1}, timeout=280)
            return status, headers.get("Retry-After"), time.monotonic() - t
        with concurrent.futures.ThreadPoolExecutor(10) as pool:
            results = list(pool.map(one, range(10)))
        refused = [r for r in results if r[0] == 503]
        assert all(r[0] in (200, 503) for r in results), results
        assert len(refused) >= 5 and all(r[1] for r in refused), results
        assert all(r[2] < ANSWER_WITHIN_SECONDS for r in refused), refused
        # A transit search takes its turn among the pass searches: with one searching and four
        # waiting, it is refused at once too.
        def long_search(k):
            return server.get("/api/passes", {"start": "2023-11-26 00:00:00", "hours": 48, "min_el": -60 + k,
                                              "limit": 1}, timeout=280)[0]
        with concurrent.futures.ThreadPoolExecutor(5) as pool:
            busy = [pool.submit(long_search, k) for k in range(5)]
            time.sleep(0.1)
            t = time.monotonic()
            status, headers, _ = server.get("/api/transits", {"start": "2023-11-25 00:00:00", "days": 1})
            waited = time.monotonic() - t
            searched = [f.result() for f in busy]
        assert status == 503 and headers.get("Retry-After"), (status, searched)
        assert waited < ANSWER_WITHIN_SECONDS, waited
        assert server.get("/api/transits", {"start": "2023-11-25 00:00:00", "days": 1})[0] == 200
        # Meanwhile and after, the rest of the interface answers.
        assert server.get("/api/observer")[0] == 200
        print(f"ten searches at once: {len(results) - len(refused)} searched, {len(refused)} refused with 503 "
              f"within {max(r[2] for r in refused):.3f} s")


def raw(server, data, source="127.0.0.2"):
    """(status, headers, body) of one request's raw bytes; the connection closed by the client."""
    s = connect(server, source)
    try:
        s.sendall(data)
        f = s.makefile("rb")
        status = int(f.readline().split()[1])
        headers = {}
        for line in iter(f.readline, b"\r\n"):
            name, _, value = line.decode().partition(":")
            headers[name.strip().lower()] = value.strip()
        return status, headers, f.read(int(headers.get("content-length", 0)))
    finally:
        s.close()


def check_ranges(server):
    whole = raw(server, b"GET /api/now?min_el=-90 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
    ranges = ",".join(["0-"] * 100).encode()
    status, headers, body = raw(server, b"GET /api/now?min_el=-90 HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=" +
                                ranges + b"\r\nConnection: close\r\n\r\n")
    assert status == 200 and body == whole[2] and "content-range" not in headers, (status, len(body), len(whole[2]))
    # One range on the interface: the whole body too.
    status, _, body = raw(server, b"GET /api/observer HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-9\r\n\r\n")
    assert status == 200 and len(body) > 10
    size = len(raw(server, b"GET /land-110m.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")[2])
    assert size > 50000
    for spec, status, length, content_range in [
            (",".join(["0-"] * 1901), 200, size, None),
            ("0-99", 206, 100, f"bytes 0-99/{size}"),
            (f"{size - 10}-", 206, 10, f"bytes {size - 10}-{size - 1}/{size}"),
            ("-5", 206, 5, f"bytes {size - 5}-{size - 1}/{size}"),
            (f"{size}-", 416, None, f"bytes */{size}")]:
        got, headers, body = raw(server, b"GET /land-110m.json HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=" +
                                 spec.encode() + b"\r\n\r\n")
        assert got == status and headers.get("content-range") == content_range, (spec[:20], got, headers)
        assert length is None or len(body) == length, (spec[:20], len(body))
    print(f"ranges: 100 on /api/now and 1901 on the map give one body ({len(whole[2])} and {size} bytes)")


def check_host(skyweb, catalogue):
    with running(skyweb, catalogue, "--allow-host", "shack.local", "--allow-host", "192.168.1.20") as server:
        paths = ["/", "/app.js", "/api/observer", "/api/now", "/api/passes?hours=1&satellite=25544",
                 "/api/path?satellite=25544&seconds=60", "/api/stream", "/api/station", "/no-such-path"]
        for host, good in [("rebind.attacker.example", False), (f"rebind.attacker.example:{server.port}", False),
                           ("127.0.0.1.attacker.example", False), ("localhost.", False), ("shack.local.evil", False),
                           ("127.0.0.1", True), (f"localhost:{server.port}", True), (f"[::1]:{server.port}", True),
                           (f"SHACK.LOCAL:{server.port}", True), ("192.168.1.20:8080", True)]:
            for path in paths:
                status, headers, body = raw(server, f"GET {path} HTTP/1.1\r\nHost: {host}\r\n"
                                                    "Connection: close\r\n\r\n".encode())
                if good:
                    assert status != 421, (host, path, status)
                else:
                    assert status == 421 and b"Host" in body, (host, path, status, body)
        status, _, _ = raw(server, b"GET /api/observer HTTP/1.1\r\n\r\n")
        assert status == 421, "a request without Host"
    print("Host: 421 on every path for another name; the loopback names and --allow-host served")


def closed_within(s, seconds):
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


def check_head(server):
    """HEAD: the head of the GET's answer, its Content-Length, and no body (computed answers too)."""
    for path in [b"/api/now?min_el=60", b"/api/observer", b"/app.js"]:
        s = connect(server, "127.0.0.2")
        s.sendall(b"HEAD " + path + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
        data = b""
        while chunk := s.recv(65536):
            data += chunk
        s.close()
        head, _, body = data.partition(b"\r\n\r\n")
        assert head.startswith(b"HTTP/1.1 200") and body == b"", (path, data[:300])
        length = [l for l in head.split(b"\r\n") if l.lower().startswith(b"content-length:")]
        assert length and int(length[0].split(b":")[1]) > 100, (path, head)
    print("HEAD: the GET's head and no body")


def check_gzip(server):
    """gzip where the client takes it: the same body once inflated; never for a byte range."""
    for path in [b"/api/now?min_el=-90", b"/api/observer", b"/land-110m.json"]:
        plain = raw(server, b"GET " + path + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
        packed = raw(server, b"GET " + path + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip, br\r\n"
                             b"Connection: close\r\n\r\n")
        assert "content-encoding" not in plain[1], path
        if len(plain[2]) < 1024:
            assert packed == plain, path
            continue
        assert packed[1].get("content-encoding") == "gzip" and gzip.decompress(packed[2]) == plain[2], path
        assert len(packed[2]) < len(plain[2]) / 2, (path, len(packed[2]), len(plain[2]))
    status, headers, body = raw(server, b"GET /land-110m.json HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                        b"Accept-Encoding: gzip\r\nRange: bytes=0-99\r\n\r\n")
    assert status == 206 and "content-encoding" not in headers and len(body) == 100
    print("gzip where the client takes it, the same bodies once inflated")


def check_refusals_close(server):
    for what, data, status in [("a bad request line", b"NOT HTTP AT ALL\r\n\r\n", 400),
                               ("a bad header", b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nNo colon here\r\n\r\n", 400),
                               ("a request line over 8 KiB", b"GET /?" + b"a" * 9000 + b" HTTP/1.1\r\n\r\n", 431)]:
        s = connect(server, "127.0.0.2")
        started = time.monotonic()
        s.sendall(data)
        answer = s.recv(4096)
        assert status_of(answer) == status, (what, answer[:100])
        assert closed_within(s, 3), (what, "kept open after the server's own refusal")
        assert time.monotonic() - started < 3
        s.close()
    print("a 400 or 431 of the server's own closes its connection at once")


class SlowClients:
    """Connections from HOSTILE sending a request's head one byte every SLOW_BYTE_SECONDS; closed
    ones opened again, so that SLOW_CONNECTIONS are always tried."""

    def __init__(self, server):
        self.server, self.open, self.refused, self.opened = server, [], 0, 0

    def fill(self):
        while len(self.open) < SLOW_CONNECTIONS:
            s = connect(self.server)
            s.setblocking(False)
            self.opened += 1
            self.open.append(s)

    def tick(self):
        """One byte on every open connection; those the server answered or closed are counted and dropped."""
        kept = []
        for s in self.open:
            try:
                got = s.recv(4096)
                if got.startswith(b"HTTP/1.1 503"):
                    self.refused += 1
                s.close()
                continue
            except BlockingIOError:
                pass
            except OSError:
                s.close()
                continue
            try:
                s.send(b"G")
                kept.append(s)
            except OSError:
                s.close()
        self.open = kept

    def close(self):
        for s in self.open:
            s.close()


def check_slow_clients(skyweb, catalogue):
    rotctld = shutil.which("rotctld")
    rot_port = free_port()
    rot = daemon(rotctld, rot_port)
    try:
        with running(skyweb, catalogue, "--rotctld", f"127.0.0.1:{rot_port}", speed="1") as server:
            slow = SlowClients(server)
            slow.fill()
            slow.tick()
            started = time.monotonic()
            last_byte = started
            worst, probes, stops, worst_stop = 0, 0, 0, 0
            while time.monotonic() - started < SLOW_TEST_SECONDS:
                for path in ["/api/observer", "/api/now?min_el=60", "/app.js"]:
                    t = time.monotonic()
                    status, _, _ = server.get(path, timeout=5, source="127.0.0.2")
                    took = time.monotonic() - t
                    assert status == 200, (path, status)
                    worst = max(worst, took)
                    probes += 1
                    computed = path.startswith("/api/now")
                    assert took < (5 if INSTRUMENTED and computed else ANSWER_WITHIN_SECONDS), (path, took)
                t = time.monotonic()
                status, _, state = server.get("/api/station/stop", method="POST", body=b"{}", timeout=5,
                                              source="127.0.0.3",
                                              headers={"Content-Type": "application/json",
                                                       "Host": f"127.0.0.1:{server.port}"})
                took = time.monotonic() - t
                assert status == 200 and state["tracking"] is False, (status, state)
                worst_stop = max(worst_stop, took)
                stops += 1
                assert took < ANSWER_WITHIN_SECONDS, ("stop", took)
                if time.monotonic() - last_byte >= SLOW_BYTE_SECONDS:
                    slow.tick()
                    slow.fill()
                    last_byte = time.monotonic()
                time.sleep(0.2)
            slow.tick()
            assert slow.refused >= SLOW_CONNECTIONS - 32, slow.refused
            slow.close()
            print(f"{SLOW_CONNECTIONS} slow connections from one address ({slow.opened} opened, {slow.refused} "
                  f"refused with 503): {probes} requests from another address answered within {worst:.3f} s, "
                  f"{stops} stops within {worst_stop:.3f} s")
    finally:
        rot.terminate()
        rot.wait()


def main(skyweb, catalogue_dir):
    catalogue = catalogue_path(catalogue_dir)
    with running(skyweb, catalogue, "--rotctld", "127.0.0.1:9") as server:
        check_memory_before_token(server)
        check_ranges(server)
        check_refusals_close(server)
        check_head(server)
        check_gzip(server)
        assert server.alive()
    check_host(skyweb, catalogue)
    check_cost(skyweb, catalogue)
    check_slow_clients(skyweb, catalogue)
    print("hardening checks passed")


if __name__ == "__main__":
    main(*sys.argv[1:])
