"""skyweb with a list of satellite transmitters (--transmitters): a satellite's transmitters on
/api/transmitters, and the station tuned to one of them with Hamlib's dummy radio (rigctld -m 1):
a transponder's offset, the radio's mode, the faults of a request, control as guarded as ever.

    test_transmitters.py SKYWEB CATALOGUE_DIR TRANSMITTERS
"""
import socket
import sys

from server import catalogue_path, running, wait_for
from test_station import control, daemon, free_port

# FO-29 over 35 N 139 E near the culmination of its pass of 2023-11-18 18:07:34 (80 degrees up).
LOCATION = "35,139"
START = "2023-11-18 18:06:30"
C_KM_S = 299792.458


def ask(port, command, lines):
    """The reply lines of one command to the daemon on `port`."""
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall((command + "\n").encode())
        data = b""
        while data.count(b"\n") < lines:
            chunk = s.recv(256)
            if not chunk:
                break
            data += chunk
    return data.decode().split("\n")[:lines]


def check_list(server):
    status, _, body = server.get("/api/transmitters", {"satellite": "24278"})
    assert status == 200, body
    assert body["satellite"] == 24278
    # The sample's published passbands: FO-29's inverting transponder and its CW beacon; the
    # digitalker, not alive, is left out.
    assert [t["uuid"] for t in body["transmitters"]] == ["sample-fo29-transponder", "sample-fo29-beacon"], body
    transponder = body["transmitters"][0]
    assert (transponder["downlink_low"], transponder["downlink_high"]) == (435800000, 435900000)
    assert (transponder["uplink_low"], transponder["uplink_high"]) == (145900000, 146000000)
    assert transponder["type"] == "Transponder" and transponder["invert"] is True
    assert transponder["radio_mode"] == "USB" and body["transmitters"][1]["radio_mode"] == "CW"
    # A data mode tunes as FM; the ISS's three usable transmitters, its inactive one left out.
    status, _, iss = server.get("/api/transmitters", {"satellite": "25544"})
    assert [t["uuid"] for t in iss["transmitters"]] == ["sample-iss-fm-voice", "sample-iss-aprs",
                                                       "sample-iss-crossband"], iss
    assert iss["transmitters"][1]["radio_mode"] == "FM"
    assert server.get("/api/transmitters", {"satellite": "1"})[2] == {"satellite": 1, "transmitters": []}
    for bad in ({}, {"satellite": "ISS"}, {"satellite": "-5"}):
        status, _, body = server.get("/api/transmitters", bad)
        assert status == 400 and body["error"].startswith("satellite: "), (bad, body)


def check_passes_by_mode(server):
    # The passes of the satellites with a CW transmitter (AO-7's and FO-29's beacons) are those
    # of a search over the two.
    span = {"start": "2023-11-18 00:00:00", "hours": "24", "min_el": "0"}
    status, _, by_mode = server.get("/api/passes", dict(span, mode="cw"))
    assert status == 200, by_mode
    status, _, by_number = server.get("/api/passes", dict(span, satellite="7530,24278"))
    assert status == 200 and by_mode == by_number and by_mode["passes"], (by_mode, by_number)
    assert {p["satnum"] for p in by_mode["passes"]} == {7530, 24278}
    assert server.get("/api/passes", dict(span, mode="lora"))[2]["passes"] == []
    assert server.get("/api/passes", dict(span, mode=""))[0] == 400


def check_refusals(server):
    origin = {"Origin": f"http://127.0.0.1:{server.port}"}
    for body, status, start in (
        ({"satnum": 25544, "transmitter": "sample-fo29-transponder"}, 404, "transmitter: no transmitter"),
        ({"satnum": 24278, "transmitter": 7}, 400, "transmitter: expected the uuid"),
        ({"satnum": 24278, "transmitter": "sample-fo29-transponder", "passband_offset_khz": 50.5}, 400,
         "passband_offset_khz: the passband offset 50.500 kHz lies outside the passband"),
        ({"satnum": 24278, "transmitter": "sample-fo29-beacon", "passband_offset_khz": 1}, 400,
         "passband_offset_khz: a passband offset applies to a transponder only"),
        ({"satnum": 24278, "passband_offset_khz": 1}, 400, "passband_offset_khz: needs a transmitter"),
        ({"satnum": 24278, "transmitter": "sample-fo29-beacon", "data_mode": "GMSK"}, 400, "data_mode: "),
        ({"satnum": 24278, "data_mode": "FM"}, 400, "data_mode: needs a transmitter"),
    ):
        got, _, answer = control(server, "/api/station/track", body, origin)
        assert got == status and answer["error"].startswith(start), (body, got, answer)
    # Control stays guarded: another origin is refused before the body is looked at.
    got, _, _ = control(server, "/api/station/track", {"satnum": 24278, "transmitter": "sample-fo29-transponder"},
                        {"Origin": "http://elsewhere.example"})
    assert got == 403
    assert server.get("/api/station")[2]["tracking"] is False


def main(skyweb, catalogue_dir, transmitters):
    catalogue = catalogue_path(catalogue_dir)
    rig_port = free_port()
    rig = daemon("rigctld", rig_port)
    try:
        assert ask(rig_port, "M LSB 0", 1) == ["RPRT 0"]
        with running(skyweb, catalogue, "--rigctld", f"127.0.0.1:{rig_port}", "--transmitters", transmitters,
                     location=LOCATION, start=START, speed="1") as server:
            check_list(server)
            check_passes_by_mode(server)
            state = server.get("/api/station")[2]
            assert state["transmitter"] is None and state["mode"] is None and state["radio_mode"] is None, state
            check_refusals(server)
            # 20 kHz below the downlink centre: heard at 435.830 MHz, worked at 145.970 MHz (inverting).
            status, _, state = control(server, "/api/station/track",
                                       {"satnum": 24278, "transmitter": "sample-fo29-transponder",
                                        "passband_offset_khz": -20},
                                       {"Origin": f"http://127.0.0.1:{server.port}"})
            assert status == 200 and state["tracking"] and state["satnum"] == 24278, state
            wait_for(lambda: server.get("/api/station")[2]["radio_mode"] == "USB"
                     and server.get("/api/station")[2]["radio_downlink_hz"], 20, "the radio in USB on the downlink")
            state = server.get("/api/station")[2]
            assert state["transmitter"] == "sample-fo29-transponder" and state["mode"] == "USB", state
            rate = state["target"]["range_rate_km_s"]
            assert abs(state["downlink_hz"] - 435.83e6 * (1 - rate / C_KM_S)) < 1, state
            assert abs(state["uplink_hz"] - 145.97e6 / (1 - rate / C_KM_S)) < 1, state
            assert 435.8e6 < state["downlink_hz"] < 435.9e6 and 145.9e6 < state["uplink_hz"] < 146.0e6, state
            assert ask(rig_port, "m", 2)[0] == "USB"
            assert abs(int(ask(rig_port, "f", 1)[0]) - state["radio_downlink_hz"]) <= 10
        # Without a list: no transmitters, and the station's state as it was (no transmitter keys).
        with running(skyweb, catalogue, "--rigctld", f"127.0.0.1:{rig_port}", location=LOCATION, start=START,
                     speed="1") as server:
            status, _, body = server.get("/api/transmitters", {"satellite": "24278"})
            assert status == 404 and "--transmitters" in body["error"], body
            assert server.get("/api/passes", {"mode": "fm"})[0] == 400
            assert "transmitter" not in server.get("/api/station")[2]
            got, _, answer = control(server, "/api/station/track",
                                     {"satnum": 24278, "transmitter": "sample-fo29-transponder"},
                                     {"Origin": f"http://127.0.0.1:{server.port}"})
            assert got == 400 and answer["error"].startswith("transmitter: no list of transmitters"), answer
    finally:
        rig.kill()
        rig.wait()
    print("transmitter checks passed")


if __name__ == "__main__":
    main(*sys.argv[1:])
