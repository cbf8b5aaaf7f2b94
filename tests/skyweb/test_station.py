"""skyweb's station control with Hamlib's dummy daemons (rotctld -m 1, rigctld -m 1) on the loopback:
who may steer (401 without the token, 403 for another content type or origin, 421 for another host), tracking
reported in the stream's `station` event, the rotator dropped while tracking and back, stop; at a
clock a thousand times slower than real time, track and stop carried out at once and the server
stopping when told.

    test_station.py SKYWEB CATALOGUE_DIR
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

from server import catalogue_path, running, wait_for

# Before the ISS's pass of 19:35:37 over 52 N, 4 E.
START = "2023-11-18 19:35:00"
# During it (12.5 degrees up).
DURING_PASS = "2023-11-18 19:38:00"
TOKEN = "correct-horse-battery-staple-42"
JSON = "application/json"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def daemon(program, port):
    process = subprocess.Popen([program, "-m", "1", "-T", "127.0.0.1", "-t", str(port)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: _listening(port), 10, program)
    return process


def _listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def control(server, path, body, headers=None, host=None):
    h = {"Content-Type": JSON, "Host": host or f"127.0.0.1:{server.port}"}
    h.update(headers or {})
    return server.get(path, method="POST", body=json.dumps(body).encode(), headers=h)


class StationEvents(threading.Thread):
    """The latest `station` event of the stream."""

    def __init__(self, server):
        super().__init__(daemon=True)
        self.server, self.latest, self.count = server, None, 0

    def run(self):
        s = socket.create_connection(("127.0.0.1", self.server.port))
        s.sendall(b"GET /api/stream?min_el=90 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        f = s.makefile("rb")
        event = None
        for raw in f:
            line = raw.decode()
            if line.startswith("event: "):
                event = line[7:].strip()
            elif line.startswith("data: ") and event == "station":
                self.latest = json.loads(line[6:])
                self.count += 1


def check_control_checks(server):
    satnum = {"satnum": 25544}
    for headers, host, status in [({"Content-Type": "text/plain"}, None, 403),
                                  ({"Origin": "http://evil.example"}, None, 403),
                                  ({}, "evil.example:80", 421)]:
        got, _, body = control(server, "/api/station/track", satnum, headers, host)
        assert got == status, (headers, host, got, body)
    assert control(server, "/api/station/track", {"satnum": "x"})[0] == 400
    assert control(server, "/api/station/track", {"satnum": 99999999})[0] == 404
    assert control(server, "/api/station/track", {"satnum": 25544, "downlink_mhz": -1})[0] == 400
    assert server.get("/api/station/track")[0] == 405


def check_slow_clock(skyweb, catalogue, rot_port):
    """--speed 0.001: a second of the clock lasts 1000 real seconds. Track and stop are still carried
    out at once (the rotator turned to the ISS, then parked), the stream goes on, and the server
    stops at SIGTERM (running() fails on any other end than status 0)."""
    with running(skyweb, catalogue, "--rotctld", f"127.0.0.1:{rot_port}", "--park", "180,10",
                 start=DURING_PASS, speed="0.001") as server:
        events = StationEvents(server)
        events.start()
        status, _, state = control(server, "/api/station/track", {"satnum": 25544})
        assert status == 200 and state["tracking"], state
        wait_for(lambda: events.latest and events.latest["target"] and events.latest["rotator_commanded"], 10,
                 "the rotator sent to the ISS")
        e = events.latest
        assert e["time"] == DURING_PASS and e["target"]["el"] > 10, e
        assert e["rotator_commanded"] == {"az": e["target"]["az"], "el": e["target"]["el"]}, e
        status, _, state = control(server, "/api/station/stop", {})
        assert status == 200 and not state["tracking"], state
        wait_for(lambda: events.latest["rotator_commanded"] == {"az": 180.0, "el": 10.0}, 10, "the rotator parked")
        count = events.count
        wait_for(lambda: events.count >= count + 2, 10, "the stream going on")


def main(skyweb, catalogue_dir):
    rotctld, rigctld = shutil.which("rotctld"), shutil.which("rigctld")
    assert rotctld and rigctld, "Hamlib's daemons (libhamlib-utils) are needed"
    rot_port, rig_port = free_port(), free_port()
    rot, rig = daemon(rotctld, rot_port), daemon(rigctld, rig_port)
    catalogue = catalogue_path(catalogue_dir)
    try:
        with running(skyweb, catalogue, "--rotctld", f"127.0.0.1:{rot_port}", "--rigctld", f"127.0.0.1:{rig_port}",
                     start=START, speed="1") as server:
            status, _, state = server.get("/api/station")
            assert status == 200 and state["tracking"] is False and state["has_rotator"] and state["has_radio"]
            check_control_checks(server)
            events = StationEvents(server)
            events.start()
            status, _, state = control(server, "/api/station/track",
                                       {"satnum": 25544, "downlink_mhz": 145.8, "uplink_mhz": 437.8},
                                       {"Origin": f"http://127.0.0.1:{server.port}"})
            assert status == 200 and state["tracking"] and state["satnum"] == 25544, state
            # The stream reports the target, the rotator as read back and the Doppler-corrected radio.
            wait_for(lambda: events.latest and events.latest["satnum"] == 25544 and events.latest["target"]
                     and events.latest["rotator"] and events.latest["downlink_hz"] and events.latest["radio_downlink_hz"],
                     20, "the station tracking in the stream")
            e = events.latest
            # First-order Doppler from the record's own range rate (km/s, six decimals: 0.5 Hz at most).
            c = 299792.458
            rate = e["target"]["range_rate_km_s"]
            assert abs(e["downlink_hz"] - 145.8e6 * (1 - rate / c)) < 1, e
            assert abs(e["uplink_hz"] - 437.8e6 / (1 - rate / c)) < 2, e
            # The rotator's daemon dropped while tracking: reported, retried, the server answers.
            rot.kill()
            rot.wait()
            wait_for(lambda: not server.get("/api/station")[2]["rotator_connected"], 20, "the rotator's fault")
            state = server.get("/api/station")[2]
            assert state["faults"] and state["tracking"], state
            assert server.get("/api/now")[0] == 200
            rot = daemon(rotctld, rot_port)
            wait_for(lambda: server.get("/api/station")[2]["rotator_connected"], 40, "the rotator back")
            status, _, state = control(server, "/api/station/stop", {})
            assert status == 200 and state["tracking"] is False
        check_slow_clock(skyweb, catalogue, rot_port)
        # With a token file: the token, and nothing else, opens control.
        folder = tempfile.mkdtemp(prefix="skyweb-token-")
        try:
            token_file = os.path.join(folder, "token")
            with open(token_file, "w") as f:
                f.write(TOKEN + "\n")
            os.chmod(token_file, 0o600)
            with running(skyweb, catalogue, "--rotctld", f"127.0.0.1:{rot_port}", "--control-token", token_file,
                         start=START, speed="1") as server:
                assert control(server, "/api/station/track", {"satnum": 25544})[0] == 401
                assert control(server, "/api/station/track", {"satnum": 25544},
                               {"Authorization": "Bearer wrong-token-wrong-token"})[0] == 401
                status, _, state = control(server, "/api/station/track", {"satnum": 25544},
                                           {"Authorization": "Bearer " + TOKEN})
                assert status == 200 and state["tracking"], state
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    finally:
        for p in (rot, rig):
            p.kill()
            p.wait()
    print("station checks passed")


if __name__ == "__main__":
    main(*sys.argv[1:])
