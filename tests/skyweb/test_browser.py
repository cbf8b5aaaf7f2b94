"""skyweb's page in headless Chromium (Debian's chromium, chromium-driver and python3-selenium):
it loads with no console error, the sky chart holds a marker per satellite of /api/now, sized by its
magnitude, the pass table the rows of /api/passes for the same filters (the magnitude filter
included), choosing a pass draws its path and ground track, and the filters change the rows; with
--no-magnitudes no magnitude is shown and the filter is off. A screenshot of each view is kept in
the output folder.

    test_browser.py SKYWEB CATALOGUE_DIR OUTPUT_DIR
"""
import math
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

from server import catalogue_path, running, wait_for

CHROMEDRIVER = "/usr/bin/chromedriver"
CHROMIUM = "/usr/bin/chromium"
DESKTOP = (1280, 1100)
PHONE = (390, 1800)  # CSS pixels of a phone's width


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, f"--window-size={DESKTOP[0]},{DESKTOP[1]}"]:
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def console_errors(driver):
    return [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]


def rows(driver):
    """(data-satnum, data-aos) of each pass row, read at one instant."""
    return [tuple(r) for r in driver.execute_script(
        "return [...document.querySelectorAll('#passes tbody tr')].map(r => [r.dataset.satnum, r.dataset.aos])")]


def marker_satnums(driver):
    return driver.execute_script(
        "return [...document.querySelectorAll('#sky circle.sat[data-satnum]')].map(m => +m.dataset.satnum)")


def set_input(driver, element_id, value):
    """Types `value` into a field as a person would end up with it (one input event)."""
    driver.execute_script("const e = document.getElementById(arguments[0]); e.value = arguments[1];"
                          "e.dispatchEvent(new Event('input'))", element_id, value)


def magnitude_cells(driver):
    return driver.execute_script(
        "return [...document.querySelectorAll('#passes tbody tr td:nth-child(5)')].map(td => td.textContent)")


def marker_sizes(driver, now):
    """(known, unknown): the radius of each marker of a satellite once in `now` by its magnitude, as
    (magnitude, radius) pairs, and the radii of those with none."""
    counts = {}
    for s in now["satellites"]:
        counts[s["satnum"]] = counts.get(s["satnum"], 0) + 1
    mag = {s["satnum"]: s["mag"] for s in now["satellites"] if counts[s["satnum"]] == 1}
    radii = driver.execute_script(
        "return [...document.querySelectorAll('#sky circle.sat[data-satnum]')].map(m => [+m.dataset.satnum, +m.getAttribute('r')])")
    known = sorted((mag[n], r) for n, r in radii if n in mag and mag[n] is not None)
    unknown = [r for n, r in radii if n in mag and mag[n] is None]
    return known, unknown


def table_ready(driver):
    return driver.find_element(By.ID, "passes").get_attribute("data-state") == "ready"


def api_rows(server, params):
    status, _, body = server.get("/api/passes", params)
    assert status == 200, body
    return [(str(p["satnum"]), p["aos"]) for p in body["passes"]]


def check_station(driver, server, output):
    """The station panel, and "track this" on a pass row steering the (dummy) rotator."""
    driver.set_window_size(*DESKTOP)
    driver.get(server.url)
    wait_for(lambda: table_ready(driver), 90, "the pass table")
    assert driver.find_element(By.ID, "station").is_displayed()
    button = driver.find_element(By.CSS_SELECTOR, "#passes tbody tr[data-satnum='25544'] button.track")
    button.click()
    wait_for(lambda: driver.find_element(By.ID, "station").get_attribute("data-tracking") == "25544", 20,
             "the station tracking the ISS")
    wait_for(lambda: "ISS (ZARYA)" in driver.find_element(By.ID, "station-body").text, 10, "the station panel")
    status, _, state = server.get("/api/station")
    assert state["tracking"] and state["satnum"] == 25544, state
    driver.find_element(By.ID, "station").screenshot(os.path.join(output, "skyweb-station.png"))
    errors = console_errors(driver)
    assert not errors, errors


def check_no_magnitudes(driver, server, output):
    """--no-magnitudes: the page loads, no magnitude anywhere, every marker one size, the filter off
    (and max_mag refused, as skypasses refuses --max-magnitude with --no-magnitudes)."""
    driver.get(server.url)
    wait_for(lambda: driver.find_element(By.ID, "sky").get_attribute("data-time"), 20, "the first sky")
    wait_for(lambda: table_ready(driver), 90, "the pass table")
    now = server.get("/api/now")[2]
    assert now["satellites"] and all(s["mag"] is None for s in now["satellites"])
    known, unknown = marker_sizes(driver, now)
    assert not known and len(set(unknown)) == 1, (known, set(unknown))
    start = driver.find_element(By.ID, "passes").get_attribute("data-start")
    params = {"start": start, "hours": 24, "min_el": 10, "limit": 300}
    assert rows(driver) == api_rows(server, params)
    assert magnitude_cells(driver) and set(magnitude_cells(driver)) == {"—"}, set(magnitude_cells(driver))
    assert not driver.find_element(By.ID, "f-max-mag").is_enabled()
    status, _, body = server.get("/api/passes", dict(params, max_mag=3))
    assert status == 400 and "max_mag" in body["error"], (status, body)
    driver.save_screenshot(os.path.join(output, "skyweb-no-magnitudes.png"))
    errors = console_errors(driver)
    assert not errors, errors


def main(skyweb, catalogue_dir, output):
    os.makedirs(output, exist_ok=True)
    profile = tempfile.mkdtemp(prefix="skyweb-chromium-")
    rotctld = None
    try:
        driver = browser(profile)
        try:
            with running(skyweb, catalogue_path(catalogue_dir)) as server:
                check_page(driver, server, output)
                driver.get("about:blank")  # the page leaves before its server stops
                driver.get_log("browser")
            with running(skyweb, catalogue_path(catalogue_dir), "--no-magnitudes") as server:
                check_no_magnitudes(driver, server, output)
                driver.get("about:blank")
                driver.get_log("browser")
            # With a station: Hamlib's dummy rotator (rotctld -m 1) on a free loopback port.
            with socket.socket() as s:
                s.bind(("127.0.0.1", 0))
                port = s.getsockname()[1]
            rotctld = subprocess.Popen(["rotctld", "-m", "1", "-T", "127.0.0.1", "-t", str(port)],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with running(skyweb, catalogue_path(catalogue_dir), "--rotctld", f"127.0.0.1:{port}", speed="1") as server:
                check_station(driver, server, output)
                driver.get("about:blank")
        finally:
            driver.quit()
    finally:
        if rotctld:
            rotctld.kill()
            rotctld.wait()
        shutil.rmtree(profile, ignore_errors=True)
    print("browser checks passed")


def check_page(driver, server, output):
    driver.get(server.url)
    # The sky chart: one marker per satellite /api/now returns (the simulated clock runs at 0.001
    # times real time, so the second does not change under the test).
    wait_for(lambda: driver.find_element(By.ID, "sky").get_attribute("data-time"), 20, "the first sky")
    # The first render as the page measures it: from navigation to the sky chart drawn.
    first_render = driver.execute_script("return performance.getEntriesByName('sky-drawn')[0].startTime") / 1000
    sky = driver.find_element(By.ID, "sky")
    status, _, now = server.get("/api/now")
    assert status == 200
    assert sky.get_attribute("data-time") == now["time"], (sky.get_attribute("data-time"), now["time"])
    markers = marker_satnums(driver)
    assert len(markers) == len(now["satellites"]) > 0, (len(markers), len(now["satellites"]))
    assert sorted(markers) == sorted(s["satnum"] for s in now["satellites"])
    # Markers styled by light.
    lights = {s["light"] for s in now["satellites"]}
    for light in lights:
        assert driver.find_elements(By.CSS_SELECTOR, f"#sky circle.sat.{light}"), light
    # Sized by magnitude: the brighter (the smaller the magnitude) the larger; one size for those
    # whose magnitude is unknown.
    known, unknown = marker_sizes(driver, now)
    assert len(known) >= 10 and unknown, (len(known), len(unknown))
    assert all(a[1] >= b[1] for a, b in zip(known, known[1:])), known
    assert known[0][1] > known[-1][1], known
    assert len(set(unknown)) == 1, set(unknown)

    # The pass table: the rows of /api/passes with the page's filters (minimum elevation 10).
    wait_for(lambda: table_ready(driver), 90, "the pass table")
    table = driver.find_element(By.ID, "passes")
    start = table.get_attribute("data-start")
    params = {"start": start, "hours": 24, "min_el": 10, "limit": 300}
    expected = api_rows(server, params)
    assert rows(driver) == expected and len(expected) == 300, (len(rows(driver)), len(expected))
    driver.save_screenshot(os.path.join(output, "skyweb-page.png"))

    # Filters: visible only, then a name.
    driver.find_element(By.ID, "f-visible").click()
    wait_for(lambda: table_ready(driver) and rows(driver) == api_rows(server, dict(params, visible="yes")), 60,
             "the visible passes")
    visible = rows(driver)
    assert visible != expected
    total = lambda extra: server.get("/api/passes", dict(params, **extra))[2]["total"]
    assert 0 < total({"visible": "yes"}) < total({})
    name = driver.find_element(By.ID, "f-name")
    name.send_keys("ISS")
    wait_for(lambda: table_ready(driver) and rows(driver) == api_rows(server, dict(params, visible="yes", name="ISS")),
             60, "the passes named ISS")
    assert 0 < len(rows(driver)) < len(visible)
    names = driver.execute_script(
        "return [...document.querySelectorAll('#passes tbody tr td:first-child')].map(td => td.textContent)")
    assert all("ISS" in n.upper() for n in names), names

    # Choosing a pass draws its path on the sky chart and its ground track on the map.
    # The ISS's highest pass of the list (in the Earth's shadow for part of it).
    satnum = "25544"
    status, _, passes = server.get("/api/passes", dict(params, visible="yes", name="ISS"))
    first = max((p for p in passes["passes"] if str(p["satnum"]) == satnum), key=lambda p: p["tca_el"])
    row = driver.find_element(By.CSS_SELECTOR, f"#passes tbody tr[data-satnum='{satnum}'][data-aos='{first['aos']}']")
    row.click()
    wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, f"#sky-path[data-satnum='{satnum}'] polyline.path"), 20,
             "the pass's path")
    wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, f"#map-track[data-satnum='{satnum}'] polyline.track"), 20,
             "the ground track")
    assert driver.find_elements(By.CSS_SELECTOR, "#sky-path .path-start")
    assert driver.find_elements(By.CSS_SELECTOR, "#sky-path .path-end")
    if first["sunlit_s"] < first["duration_s"] + 1:  # part of it in the umbra: drawn dashed
        assert driver.find_elements(By.CSS_SELECTOR, "#sky-path .path-shadow")
    assert driver.find_elements(By.CSS_SELECTOR, "#map-now .footprint")
    assert driver.find_elements(By.CSS_SELECTOR, "#map-now .sat-now")
    # The drawn path starts where the pass starts (the row's azimuth, on the horizon ring).
    cx = float(driver.find_element(By.CSS_SELECTOR, "#sky-path .path-start").get_attribute("cx"))
    cy = float(driver.find_element(By.CSS_SELECTOR, "#sky-path .path-start").get_attribute("cy"))

    r = 100 * (90 - 10) / 90  # the pass starts at the minimum elevation, 10 degrees
    assert abs(math.hypot(cx, cy) - r) < 0.5, (cx, cy)
    assert abs(math.degrees(math.atan2(-cx, -cy)) % 360 - first["aos_az"]) < 0.5, (cx, cy, first["aos_az"])
    driver.find_element(By.ID, "sky").screenshot(os.path.join(output, "skyweb-sky.png"))
    driver.find_element(By.ID, "map").screenshot(os.path.join(output, "skyweb-map.png"))
    driver.save_screenshot(os.path.join(output, "skyweb-chosen.png"))

    # The magnitude filter alone (no name, "visible only" off): the rows of max_mag, which implies
    # visible passes, each at most that bright.
    driver.find_element(By.ID, "f-visible").click()
    set_input(driver, "f-name", "")
    set_input(driver, "f-max-mag", "3")
    bright = dict(params, max_mag=3)
    wait_for(lambda: table_ready(driver) and rows(driver) == api_rows(server, bright), 60, "the passes of magnitude 3")
    assert 0 < len(rows(driver)) < total({"visible": "yes"}), len(rows(driver))
    assert all(float(m) <= 3 for m in magnitude_cells(driver)), magnitude_cells(driver)
    passes = server.get("/api/passes", bright)[2]["passes"]
    assert all(p["visible"] == "yes" for p in passes)
    driver.save_screenshot(os.path.join(output, "skyweb-bright.png"))

    # A phone's width: the panels stack and nothing is wider than the screen.
    driver.set_window_size(*PHONE)
    time.sleep(1)
    width = driver.execute_script("return document.documentElement.scrollWidth")
    inner = driver.execute_script("return window.innerWidth")
    assert width <= inner, (width, inner)
    driver.save_screenshot(os.path.join(output, "skyweb-phone.png"))

    errors = console_errors(driver)
    assert not errors, errors
    print(f"first render (sky chart drawn) {first_render:.2f} s; {len(markers)} markers; {len(expected)} passes")


if __name__ == "__main__":
    main(*sys.argv[1:])
