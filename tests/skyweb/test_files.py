"""skyweb's files and its token, on the loopback only, bounded in count and time:
  6. the catalogue, magnitude and token files must be regular files: a FIFO or /dev/zero refused at
     start (one line, status 2); a watched file turned into one reported while the old content stays;
     SIGTERM then parks the rotator and ends the server within 3 s;
  7. a token file open to group or others refused (one line, status 2); HTTPS with --tls-cert and
     --tls-key; a token served over plain HTTP beyond the loopback said once at start.

    test_files.py SKYWEB CATALOGUE_DIR
"""
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time

from server import LOCATION, catalogue_path, running, wait_for
from test_station import TOKEN, daemon, free_port

EXIT_WITHIN_SECONDS = 3
START_WITHIN_SECONDS = 30


def start_error(skyweb, *args):
    """(status, standard error) of a skyweb that must refuse to start."""
    done = subprocess.run([skyweb, *args, "--location", LOCATION, "--listen", "127.0.0.1:0"], capture_output=True,
                          text=True, timeout=START_WITHIN_SECONDS)
    return done.returncode, done.stderr


def check_refused_at_start(skyweb, catalogue, folder):
    fifo = os.path.join(folder, "fifo")
    os.mkfifo(fifo)
    token = os.path.join(folder, "token")
    with open(token, "w") as f:
        f.write(TOKEN + "\n")
    station = ["--rotctld", "127.0.0.1:9"]
    cases = [([fifo], f"skyweb: cannot read {fifo}: not a regular file\n"),
             (["/dev/zero"], "skyweb: cannot read /dev/zero: not a regular file\n"),
             ([catalogue, "--magnitudes", fifo], f"skyweb: cannot read {fifo}: not a regular file\n"),
             ([catalogue, "--magnitudes", "/dev/zero"], "skyweb: cannot read /dev/zero: not a regular file\n"),
             ([catalogue, *station, "--control-token", fifo],
              f"skyweb: --control-token: cannot read {fifo}: not a regular file\n")]
    for args, expected in cases:
        status, err = start_error(skyweb, *args)
        assert (status, err) == (2, expected), (args, status, err)
    for mode in [0o644, 0o640, 0o604, 0o620]:
        os.chmod(token, mode)
        status, err = start_error(skyweb, catalogue, *station, "--control-token", token)
        expected = f"skyweb: --control-token: {token} is open to group or others (mode {mode:04o}): chmod 600 {token}\n"
        assert (status, err) == (2, expected), (oct(mode), status, err)
    # 0600 and 0400 are taken.
    for mode in [0o600, 0o400]:
        os.chmod(token, mode)
        with running(skyweb, catalogue, *station, "--control-token", token) as server:
            assert server.get("/api/observer")[2]["control_token"] is True
    print("FIFOs, /dev/zero and token files open to others refused at start, each in one line")


def rotator_position(port):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(b"p\n")
        data = b""
        while data.count(b"\n") < 2:
            data += s.recv(100)
    az, el = data.split()[:2]
    return float(az), float(el)


def check_watched_files(skyweb, catalogue_dir, folder):
    path = os.path.join(folder, "catalogue.txt")
    shutil.copy(catalogue_path(catalogue_dir), path)
    magnitudes = os.path.join(folder, "mags.csv")
    with open(magnitudes, "w") as f:
        f.write("satnum,std_mag\n25544,-1.8\n")
    rot_port = free_port()
    rot = daemon(shutil.which("rotctld"), rot_port)
    try:
        with running(skyweb, path, "--magnitudes", magnitudes, "--rotctld", f"127.0.0.1:{rot_port}",
                     "--park", "2,1", speed="1") as s:
            check_watched_server(s, path, magnitudes, catalogue_dir, rot_port)
    finally:
        rot.terminate()
        rot.wait()


def check_watched_server(s, path, magnitudes, catalogue_dir, rot_port):
    """The catalogue and the magnitudes turned into a FIFO or /dev/zero; then SIGTERM."""
    usable = s.get("/api/observer")[2]["sets_usable"]
    observer = lambda: s.get("/api/observer")[2]
    for what, make, good in [("a FIFO", os.mkfifo, "new-numbers.tle"),
                             ("/dev/zero", lambda p: os.symlink("/dev/zero", p), "active-2023-11.txt")]:
        os.remove(path)
        make(path)
        o = wait_for(lambda: (lambda o: o if o["catalogue_error"] else None)(observer()), 15, what)
        assert o["catalogue_error"] == f"cannot read {path}: not a regular file" and o["sets_usable"] == usable, o
        assert s.get("/api/now")[2]["catalogue_error"] == o["catalogue_error"]
        os.remove(path)
        shutil.copy(os.path.join(catalogue_dir, good), path)
        o = wait_for(lambda: (lambda o: o if o["catalogue_error"] is None else None)(observer()), 15,
                     "a good catalogue after " + what)
        assert 0 < o["sets_usable"] != usable, o
        usable = o["sets_usable"]
    os.remove(magnitudes)
    os.mkfifo(magnitudes)
    o = wait_for(lambda: (lambda o: o if o["magnitudes_error"] else None)(observer()), 15, "the magnitudes' FIFO")
    assert o["magnitudes_error"] == f"cannot read {magnitudes}: not a regular file" and o["magnitudes"] == 1, o
    # A catalogue that reads forever at the end: SIGTERM still parks the rotator and ends the server.
    os.remove(path)
    os.symlink("/dev/zero", path)
    wait_for(lambda: observer()["catalogue_error"], 15, "/dev/zero reported")
    started = time.monotonic()
    s.process.send_signal(signal.SIGTERM)
    status = s.process.wait(timeout=EXIT_WITHIN_SECONDS)
    took = time.monotonic() - started
    assert status == 0 and took < EXIT_WITHIN_SECONDS, (status, took)
    # Hamlib's dummy rotator turns about a degree a second: it reaches the park position after the end.
    wait_for(lambda: rotator_position(rot_port) == (2.0, 1.0), 15, "the rotator parked")
    print(f"watched files turned into a FIFO or /dev/zero reported, the old content kept; SIGTERM "
          f"parked the rotator and ended the server in {took:.2f} s")


def make_certificate(folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
                   check=True, capture_output=True, timeout=60)
    return cert, key


def check_tls_and_clear_token(skyweb, catalogue, folder):
    cert, key = make_certificate(folder)
    token = os.path.join(folder, "token")
    os.chmod(token, 0o600)
    station = ["--rotctld", "127.0.0.1:9", "--control-token", token]
    context = ssl.create_default_context(cafile=cert)
    with running(skyweb, catalogue, *station, "--tls-cert", cert, "--tls-key", key, context=context) as server:
        assert server.url.startswith("https://127.0.0.1:"), server.url
        status, _, o = server.get("/api/observer")
        assert status == 200 and o["control_token"] is True
        status, _, state = server.get("/api/station/stop", method="POST", body=b"{}", headers={
            "Content-Type": "application/json", "Host": f"127.0.0.1:{server.port}",
            "Origin": f"https://127.0.0.1:{server.port}", "Authorization": "Bearer " + TOKEN})
        assert status == 200 and state["tracking"] is False, (status, state)
        # Plain HTTP to the HTTPS port is not served.
        with socket.create_connection(("127.0.0.1", server.port), timeout=15) as s:
            s.sendall(b"GET /api/observer HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            assert b"control_token" not in s.recv(4096)
        # Nor a client that does not trust the certificate.
        try:
            server.get("/api/observer", context=ssl.create_default_context())
            raise AssertionError("a client without the certificate was served")
        except ssl.SSLError:
            pass
    # A file that cannot be used: one line; a bad command line: its line and the usage.
    for args, error, lines in [(["--tls-cert", os.path.join(folder, "none.pem"), "--tls-key", key], "--tls-cert: cannot use", 1),
                               (["--tls-cert", cert, "--tls-key", cert], "--tls-key: cannot use", 1),
                               (["--tls-cert", cert], "--tls-cert and --tls-key go together\nusage: ", 7)]:
        status, err = start_error(skyweb, catalogue, *args)
        assert status == 2 and err.startswith("skyweb: " + error) and err.count("\n") == lines, (args, status, err)
    # The token over plain HTTP on an address beyond the loopback: said once at start. (Bound to
    # every address, asked on the loopback only.)
    clear = "skyweb: the control token crosses the network in clear: serve HTTPS with --tls-cert and --tls-key\n"
    for listen, tls, said in [("0.0.0.0:0", [], True), ("127.0.0.1:0", [], False),
                              ("0.0.0.0:0", ["--tls-cert", cert, "--tls-key", key], False)]:
        process = subprocess.Popen([skyweb, catalogue, "--location", LOCATION, "--listen", listen, *station, *tls],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            assert process.stdout.readline().startswith("https://" if tls else "http://")
        finally:
            process.send_signal(signal.SIGTERM)
            _, err = process.communicate(timeout=20)
        assert err.count(clear) == (1 if said else 0), (listen, tls, err)
    print("HTTPS served with the certificate given, refused without it; the token in clear said once")


def main(skyweb, catalogue_dir):
    catalogue = catalogue_path(catalogue_dir)
    folder = tempfile.mkdtemp(prefix="skyweb-files-")
    try:
        check_refused_at_start(skyweb, catalogue, folder)
        check_watched_files(skyweb, catalogue_dir, folder)
        check_tls_and_clear_token(skyweb, catalogue, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("file and token checks passed")


if __name__ == "__main__":
    main(*sys.argv[1:])
