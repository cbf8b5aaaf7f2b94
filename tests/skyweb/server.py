"""Starting skyweb for the tests and asking it over HTTP (loopback only)."""
import contextlib
import http.client
import json
import os
import signal
import subprocess
import time
import urllib.parse

# The bundled catalogue, the observer and the simulated clock every test uses.
CATALOGUE_NAME = "active-2023-11.txt"
LOCATION = "52,4"
START = "2023-11-18 19:40:00"
STARTUP_SECONDS = 30


class Skyweb:
    """A running skyweb; `url` is the address it printed."""

    def __init__(self, binary, catalogue, *extra, speed="0.001", location=LOCATION, start=START, context=None):
        self.context = context  # an ssl.SSLContext: the server serves HTTPS
        args = [binary, catalogue, "--location", location, "--listen", "127.0.0.1:0"]
        if start:
            args += ["--start", start, "--speed", speed]
        self.process = subprocess.Popen(args + list(extra), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        line = self.process.stdout.readline().strip()
        if not line.startswith("https://127.0.0.1:" if context else "http://127.0.0.1:"):
            self.process.kill()
            raise RuntimeError("skyweb did not start: " + line + self.process.stderr.read())
        self.url = line
        self.port = int(line.rsplit(":", 1)[1].strip("/"))

    def get(self, path, params=None, headers=None, method="GET", body=None, timeout=60, source=None, context=None):
        """(status, headers, parsed JSON or text) of one request on a connection of its own (from
        the loopback address `source`, default 127.0.0.1)."""
        if params:
            path += "?" + urllib.parse.urlencode(params)
        source_address = (source, 0) if source else None
        context = context or self.context
        if context:
            connection = http.client.HTTPSConnection("127.0.0.1", self.port, timeout=timeout,
                                                     source_address=source_address, context=context)
        else:
            connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout,
                                                    source_address=source_address)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            data = response.read()
            kind = response.getheader("Content-Type", "")
            value = json.loads(data) if kind.startswith("application/json") else data.decode()
            return response.status, dict(response.getheaders()), value
        finally:
            connection.close()

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        if self.alive():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode


@contextlib.contextmanager
def running(*args, **kwargs):
    server = Skyweb(*args, **kwargs)
    try:
        yield server
    finally:
        status = server.stop()
        if status != 0:
            raise AssertionError(f"skyweb ended with status {status}: {server.process.stderr.read()}")


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


def catalogue_path(folder):
    return os.path.join(folder, CATALOGUE_NAME)
