"""skyweb's page in headless Chromium (Debian's chromium, chromium-driver and python3-selenium):
it loads with no console error, the sky chart holds a marker per satellite of /api/now, sized by its
magnitude, the pass table the rows of /api/passes for the same filters (the magnitude filter
included), choosing a pass draws its path and ground track, and the filters change the rows; with
--no-magnitudes no magnitude is shown and the filter is off. Then: the passes up all day listed
apart and those under way from their true acquisition; times in the browser's zone with their
offset and in UTC; rows and markers chosen from the keyboard, a choice's requests, the server's
footprint, a late answer left; errors that stay until mended; the map without its coastlines; the
control token kept for the tab. The transits: an observer on the space station's centreline
across the Moon, the list and a row's map, the form's radius and body, a refused search that keeps
the list. A screenshot of each view is kept in the output folder.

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
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

from server import catalogue_path, running, wait_for

CHROMEDRIVER = "/usr/bin/chromedriver"
CHROMIUM = "/usr/bin/chromium"
DESKTOP = (1280, 1100)
PHONE = (390, 1800)  # CSS pixels of a phone's width
TOKEN = "a-token-of-twenty-four-ch"
# The main table's rows: the passes that rise within the span (neither up all day nor under way at
# its first second).
MAIN_TABLE = {"whole_span": "no", "under_way": "no"}
UNDER_WAY_TABLE = {"whole_span": "no", "under_way": "yes"}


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


def watch_events(driver):
    """Counts the stream's events the page has drawn (each rewrites the sky's count) from now on."""
    driver.execute_script("window.__events = 0; new MutationObserver(() => ++window.__events)"
                          ".observe(document.getElementById('sky-count'), {childList: true, characterData: true, subtree: true})")


def wait_events(driver, count, what):
    wait_for(lambda: driver.execute_script("return window.__events") >= count, 20, what)


def status_messages(driver):
    return driver.execute_script(
        "const s = document.getElementById('status'); return s.hidden ? [] : s.innerText.split('\\n').filter(Boolean)")


def record_paths(driver, delayed=None):
    """Records each /api/path request of the page from now on; those for satellite `delayed` are
    answered 1.5 s late (window.__delayedDone counts them once answered)."""
    driver.execute_script("""
        const delayed = arguments[0];
        window.__paths = []; window.__delayedDone = 0;
        const original = window.__fetch || window.fetch;
        window.__fetch = original;
        window.fetch = async (url, options) => {
          const text = String(url);
          if (!text.startsWith('/api/path')) return original(url, options);
          window.__paths.push(text);
          const answer = await original(url, options);
          if (delayed !== null && new URLSearchParams(text.split('?')[1]).get('satellite') === String(delayed)) {
            await new Promise(resolve => setTimeout(resolve, 1500));
            ++window.__delayedDone;
          }
          return answer;
        };""", delayed)


def recorded_paths(driver):
    from urllib.parse import parse_qs, urlsplit
    return [{k: v[0] for k, v in parse_qs(urlsplit(u).query).items()} for u in driver.execute_script("return window.__paths")]


def footprint_on_map(driver):
    """The footprint drawn on the map as (lat, lon) pairs (x = lon + 180, y = 90 - lat)."""
    points = driver.execute_script(
        "return [...document.querySelectorAll('#map-now .footprint')].map(l => l.getAttribute('points')).join(' ')")
    return [(round(90 - float(y), 3), round(float(x) - 180, 3)) for x, y in (p.split(",") for p in points.split())]


def load(driver, server):
    driver.set_window_size(*DESKTOP)
    driver.get(server.url)
    wait_for(lambda: table_ready(driver), 90, "the pass table")
    wait_for(lambda: driver.find_element(By.ID, "whole-passes").get_attribute("data-state") == "ready", 30,
             "the table of passes up all day")
    watch_events(driver)


def pass_params(driver):
    start = driver.find_element(By.ID, "passes").get_attribute("data-start")
    return {"start": start, "hours": 24, "min_el": 10, "limit": 300}


def cell_text(driver, table, index, column):
    return driver.execute_script(
        "return document.querySelectorAll(arguments[0] + ' tbody tr')[arguments[1]].cells[arguments[2]].textContent",
        table, index, column)


def show_name(driver, server, name):
    """The table filtered by a name, once it shows the rows of /api/passes for it."""
    set_input(driver, "f-name", name)
    params = dict(pass_params(driver), name=name, **MAIN_TABLE)
    wait_for(lambda: table_ready(driver) and rows(driver) == api_rows(server, params), 60, "the passes of " + name)


def table_rows(driver, table):
    return [tuple(r) for r in driver.execute_script(
        "return [...document.querySelectorAll(arguments[0] + ' tbody tr')].map(r => [r.dataset.satnum, r.dataset.aos])", table)]


def marks(driver, table):
    return driver.execute_script(
        "return [...document.querySelectorAll(arguments[0] + ' tbody tr')].map(r => r.classList.contains('under-way'))", table)


def check_tables(driver, server, output):
    """The main table: the passes that rise within the day, in time order from its first second;
    apart and folded, those under way at that second (shown from their true acquisition, marked)
    and those up for the whole day, each reached from the keyboard."""
    load(driver, server)
    Select(driver.find_element(By.ID, "time-zone")).select_by_value("utc")
    params = pass_params(driver)
    start = params["start"]
    everything = server.get("/api/passes", dict(params, limit=100000))[2]["passes"]
    rising = server.get("/api/passes", dict(params, **MAIN_TABLE))[2]["passes"]
    under_body = server.get("/api/passes", dict(params, **UNDER_WAY_TABLE))[2]
    under = under_body["passes"]
    whole = server.get("/api/passes", dict(params, whole_span="yes"))[2]["passes"]
    # The bundled day opens on passes under way: most of the first rows of the search.
    assert sum("true_aos" in p for p in everything[:300]) > 150, sum("true_aos" in p for p in everything[:300])
    assert whole and all(p["note"] == "up at start and end" for p in whole), len(whole)
    assert under and all(p["note"] == "up at start" for p in under), len(under)
    # The main table: its rows rise at or after the first second, in time order, none under way,
    # each shown from its own acquisition.
    assert len(rising) == 300 and all(p["aos"] >= start and "true_aos" not in p for p in rising)
    assert rows(driver) == [(str(p["satnum"]), p["aos"]) for p in rising]
    assert [p["aos"] for p in rising] == sorted(p["aos"] for p in rising)
    assert not any(marks(driver, "#passes"))
    for i in range(10):
        p = rising[i]
        assert cell_text(driver, "#passes", i, 1) == f"{p['aos'][5:]}az {p['aos_az']:.0f}°", (i, p)
    assert driver.find_element(By.ID, "passes-more").is_displayed()
    # Under way: folded apart, the true acquisition and its azimuth, the mark; opened and a row
    # chosen from the keyboard.
    section = driver.find_element(By.ID, "under-way")
    assert section.get_attribute("open") is None
    count = f"({len(under)} from " if under_body["total"] == len(under) else f"(first {len(under)} of {under_body['total']} from "
    assert driver.find_element(By.ID, "underway-count").text.startswith(count), driver.find_element(By.ID, "underway-count").text
    assert table_rows(driver, "#underway-passes") == [(str(p["satnum"]), p["aos"]) for p in under]
    assert all(marks(driver, "#underway-passes"))
    summary = section.find_element(By.TAG_NAME, "summary")
    driver.execute_script("arguments[0].scrollIntoView(); arguments[0].focus()", summary)
    ActionChains(driver).send_keys(Keys.ENTER).perform()
    wait_for(lambda: section.get_attribute("open") is not None, 5, "the passes under way opened")
    first = next(i for i, p in enumerate(under) if p.get("true_aos"))
    p = under[first]
    assert p["true_aos"] < start
    assert cell_text(driver, "#underway-passes", first, 1) == f"{p['true_aos'][5:]} under wayaz {p['true_aos_az']:.0f}°"
    row = driver.find_elements(By.CSS_SELECTOR, "#underway-passes tbody tr")[first]
    driver.execute_script("arguments[0].scrollIntoView(); arguments[0].focus()", row)
    ActionChains(driver).send_keys(Keys.ENTER).perform()
    wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, f"#sky-path[data-satnum='{p['satnum']}'] polyline.path"), 20,
             "the path of a pass under way")
    assert "chosen" in row.get_attribute("class")
    driver.execute_script("document.getElementById('passes').scrollIntoView()")
    driver.find_element(By.ID, "passes-title").find_element(By.XPATH, "..").screenshot(
        os.path.join(output, "skyweb-tables.png"))
    # Up all day: apart, not among the others.
    assert not set(rows(driver)) & {(str(p["satnum"]), p["aos"]) for p in whole + under}
    assert table_rows(driver, "#whole-passes") == [(str(p["satnum"]), p["aos"]) for p in whole]
    Select(driver.find_element(By.ID, "time-zone")).select_by_value("local")


def check_times(driver, server, output):
    """Times in the browser's own zone, named, each with its offset (the zone's rules from Python's
    time-zone database here); the switch to UTC."""
    from datetime import datetime, timezone
    from zoneinfo import ZoneInfo
    zone = "America/Sao_Paulo"  # -03:00 in November 2023 (no summer time since 2019)
    driver.execute_cdp_cmd("Emulation.setTimezoneOverride", {"timezoneId": zone})
    try:
        load(driver, server)
        local = lambda stamp: datetime.strptime(stamp, "%Y-%m-%d %H:%M:%S").replace(tzinfo=timezone.utc).astimezone(ZoneInfo(zone))
        assert zone in driver.find_element(By.ID, "zone-local").text
        assert driver.find_element(By.ID, "time-zone").get_attribute("value") == "local"
        now = driver.find_element(By.ID, "sky").get_attribute("data-time")
        clock_text = local(now).isoformat(sep=" ")
        assert driver.find_element(By.ID, "clock").text == clock_text, (driver.find_element(By.ID, "clock").text, clock_text)
        params = pass_params(driver)
        rising = server.get("/api/passes", dict(params, **MAIN_TABLE))[2]["passes"]
        later = next(i for i, p in enumerate(rising) if "true_aos" not in p)
        aos = local(rising[later]["aos"])
        expected = aos.strftime("%m-%d %H:%M:%S") + aos.strftime("%z")[:3] + ":" + aos.strftime("%z")[3:]
        assert cell_text(driver, "#passes", later, 1).startswith(expected + "az"), (cell_text(driver, "#passes", later, 1), expected)
        assert all(zone in h.text for h in driver.find_elements(By.CSS_SELECTOR, "#passes thead .zone-name"))
        driver.save_screenshot(os.path.join(output, "skyweb-local-time.png"))
        Select(driver.find_element(By.ID, "time-zone")).select_by_value("utc")
        assert driver.find_element(By.ID, "clock").text == now + " UTC"
        assert cell_text(driver, "#passes", later, 1).startswith(rising[later]["aos"][5:] + "az")
        Select(driver.find_element(By.ID, "time-zone")).select_by_value("local")
    finally:
        driver.execute_cdp_cmd("Emulation.setTimezoneOverride", {"timezoneId": ""})


def check_choice(driver, server):
    """Rows and markers chosen from the keyboard; a choice asks for its pass's path and its track,
    nothing more, the footprint drawn as the server gives it; a late answer to an earlier choice
    does not replace a later one."""
    load(driver, server)
    params = dict(pass_params(driver), name="ISS")
    show_name(driver, server, "ISS")
    rising = server.get("/api/passes", dict(params, **MAIN_TABLE))[2]["passes"]
    now = driver.find_element(By.ID, "sky").get_attribute("data-time")
    index = next(i for i, p in enumerate(rising) if p["satnum"] == 25544 and "true_aos" not in p)
    iss = rising[index]
    record_paths(driver)
    row = driver.find_elements(By.CSS_SELECTOR, "#passes tbody tr")[index]
    driver.execute_script("arguments[0].scrollIntoView(); arguments[0].focus()", row)
    assert driver.execute_script("return document.activeElement === arguments[0]", row), "a row takes the focus"
    ActionChains(driver).send_keys(Keys.ENTER).perform()
    wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "#sky-path[data-satnum='25544'] polyline.path"), 20,
             "the path chosen from the keyboard")
    wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "#map-track[data-satnum='25544'] polyline.track"), 20,
             "its ground track")
    asked = recorded_paths(driver)
    assert len(asked) == 2, asked
    assert {(a["start"], a["satellite"]) for a in asked} == {(iss["aos"], "25544"), (now, "25544")}, asked
    assert all(a["seconds"] != "0" for a in asked), asked
    # The drawn path ends on the loss, at its azimuth.
    ex = driver.find_element(By.CSS_SELECTOR, "#sky-path .path-end")
    x, y = float(ex.get_attribute("x")) + 2.5, float(ex.get_attribute("y")) + 2.5
    assert abs(math.degrees(math.atan2(-x, -y)) % 360 - iss["los_az"]) < 0.5, (x, y, iss["los_az"])
    # The footprint is the server's, point for point.
    served = server.get("/api/path", {"satellite": 25544, "start": now, "seconds": 0})[2]["footprint"]
    drawn = footprint_on_map(driver)
    assert len(drawn) == len(served) and all(abs(a - b) < 2e-3 for d, f in zip(drawn, served) for a, b in zip(d, f)), \
        (drawn[:3], served[:3])

    # A marker from the keyboard: its track, one request.
    record_paths(driver)
    marker = driver.find_element(By.CSS_SELECTOR, "#sky circle.sat[data-satnum='5204']")
    driver.execute_script("arguments[0].focus()", marker)
    assert driver.execute_script("return document.activeElement === arguments[0]", marker), "a marker takes the focus"
    ActionChains(driver).send_keys(Keys.ENTER).perform()
    wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "#map-track[data-satnum='5204'] polyline"), 20,
             "the marker's track")
    assert [a["satellite"] for a in recorded_paths(driver)] == ["5204"], recorded_paths(driver)

    # The ISS chosen, then at once another pass: the ISS's answers, held back, come last.
    other = next(i for i, p in enumerate(rising) if p["satnum"] not in (25544, 49044) and "true_aos" not in p)
    record_paths(driver, delayed=25544)
    rows_now = driver.find_elements(By.CSS_SELECTOR, "#passes tbody tr")
    driver.execute_script("arguments[0].click(); arguments[1].click()", rows_now[index], rows_now[other])
    wait_for(lambda: driver.execute_script("return window.__delayedDone") == 2, 20, "the held-back answers")
    satnum = str(rising[other]["satnum"])
    assert driver.find_element(By.ID, "sky-path").get_attribute("data-satnum") == satnum
    assert driver.find_element(By.ID, "map-track").get_attribute("data-satnum") == satnum
    assert driver.find_element(By.ID, "map-now").get_attribute("data-satnum") == satnum


def check_errors_stay(driver, server):
    """An error stays on the status line until its cause is mended, whatever the stream says."""
    load(driver, server)
    set_input(driver, "f-min-el", "200")
    wait_for(lambda: any(m.startswith("Passes: min_el") for m in status_messages(driver)), 20, "the passes' error")
    seen = driver.execute_script("return window.__events")
    wait_events(driver, seen + 2, "two more events")
    assert any(m.startswith("Passes: min_el") for m in status_messages(driver)), status_messages(driver)
    assert driver.find_element(By.ID, "passes").get_attribute("data-state") == "error"
    set_input(driver, "f-min-el", "10")
    wait_for(lambda: table_ready(driver) and not status_messages(driver), 60, "the error mended")


def check_map_unavailable(driver, server):
    """Coastlines that cannot be had: said on the status line; the map and the sky chart still draw
    a chosen pass."""
    driver.execute_cdp_cmd("Network.enable", {})
    driver.execute_cdp_cmd("Network.setBlockedURLs", {"urls": ["*land-110m.json"]})
    try:
        load(driver, server)
        wait_for(lambda: any(m.startswith("Map: ") for m in status_messages(driver)), 20, "the map's error")
        assert not driver.find_elements(By.CSS_SELECTOR, "#map-land path")
        show_name(driver, server, "ISS")
        driver.find_element(By.CSS_SELECTOR, "#passes tbody tr[data-satnum='25544']:not(.under-way)").click()
        wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "#sky-path[data-satnum='25544'] polyline.path"), 20,
                 "the path without coastlines")
        wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "#map-track[data-satnum='25544'] polyline.track"), 20,
                 "the track without coastlines")
        assert any(m.startswith("Map: ") for m in status_messages(driver))
    finally:
        driver.execute_cdp_cmd("Network.setBlockedURLs", {"urls": []})
    driver.get("about:blank")
    driver.get_log("browser")  # the blocked request's line


# A horizon as /api/observer gives one (points [az, el]): the page's drawing of it.
HORIZON = [[0, 20], [90, 5], [180, 40], [270, 0]]


def check_horizon(driver, server, output):
    """The sky chart draws the observer's horizon, elevations linear in azimuth between its points
    (and from the last round to the first), the sky below it shaded."""
    script = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
        const original = window.fetch;
        window.fetch = async (url, options) => {
          const response = await original(url, options);
          if (String(url) !== '/api/observer') return response;
          const body = await response.json();
          body.horizon = %s;
          return new Response(JSON.stringify(body), {status: response.status, headers: response.headers});
        };""" % HORIZON})
    try:
        load(driver, server)
        wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "#sky-horizon path.horizon-line"), 20, "the horizon")
        d = driver.find_element(By.CSS_SELECTOR, "#sky-horizon path.horizon-line").get_attribute("d")
        points = [tuple(map(float, p.split(","))) for p in d.strip("MZ").split("L")]
        assert len(points) == 360, len(points)  # a point a degree of azimuth
        # (azimuth, elevation) by hand: the points themselves, halfway between two, and between the
        # last and the first round north (az 315: halfway from 0 at 270 to 20 at 360).
        for az, el in [(0, 20), (90, 5), (180, 40), (270, 0), (45, 12.5), (135, 22.5), (225, 20), (315, 10)]:
            r = 100 * (90 - el) / 90
            x, y = -r * math.sin(math.radians(az)), -r * math.cos(math.radians(az))
            assert math.hypot(points[az][0] - x, points[az][1] - y) < 0.02, (az, el, points[az], (x, y))
        shade = driver.find_element(By.CSS_SELECTOR, "#sky-horizon path.horizon-shade")
        assert shade.get_attribute("fill-rule") == "evenodd"
        # A point below the horizon (north, 10 degrees) is shaded; one above (south, 50 degrees) is not.
        inside = driver.execute_script("""
            const shade = document.querySelector('#sky-horizon path.horizon-shade');
            const svg = shade.ownerSVGElement;
            const at = (x, y) => { const p = svg.createSVGPoint(); p.x = x; p.y = y; return shade.isPointInFill(p); };
            return [at(0, -100 * 80 / 90), at(0, 100 * 40 / 90)];""")
        assert inside == [True, False], inside
        driver.find_element(By.ID, "sky").screenshot(os.path.join(output, "skyweb-horizon.png"))
    finally:
        driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": script["identifier"]})


def check_served_horizon(driver, server):
    """skyweb --horizon FILE: the page draws the horizon /api/observer gives."""
    load(driver, server)
    served = server.get("/api/observer")[2]["horizon"]
    assert served == HORIZON, served
    wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "#sky-horizon[data-points='4'] path.horizon-line"), 20,
             "the served horizon")
    d = driver.find_element(By.CSS_SELECTOR, "#sky-horizon path.horizon-line").get_attribute("d")
    x, y = map(float, d.strip("MZ").split("L")[45].split(","))
    r = 100 * (90 - 12.5) / 90  # halfway between 20 degrees at north and 5 at east
    assert math.hypot(x + r * math.sin(math.radians(45)), y + r * math.cos(math.radians(45))) < 0.02, (x, y)
    errors = console_errors(driver)
    assert not errors, errors


def check_station(driver, server, output):
    """The station panel, and "track this" on a pass row steering the (dummy) rotator."""
    driver.set_window_size(*DESKTOP)
    driver.get(server.url)
    wait_for(lambda: table_ready(driver), 90, "the pass table")
    assert driver.find_element(By.ID, "station").is_displayed()
    # A button on every row of each table; the ISS is under way at the first second.
    for table in ["passes", "underway-passes", "whole-passes"]:
        wait_for(lambda: driver.find_element(By.ID, table).get_attribute("data-state") == "ready", 30, table)
        assert driver.execute_script(
            "const t = document.getElementById(arguments[0]); return t.tBodies[0].rows.length > 0 &&"
            " t.querySelectorAll('tbody button.track').length === t.tBodies[0].rows.length", table), table
    driver.find_element(By.CSS_SELECTOR, "#under-way summary").click()
    iss = "#underway-passes tbody tr[data-satnum='25544'] button.track"
    button = driver.find_element(By.CSS_SELECTOR, iss)
    button.click()
    wait_for(lambda: driver.find_element(By.ID, "station").get_attribute("data-tracking") == "25544", 20,
             "the station tracking the ISS")
    wait_for(lambda: "ISS (ZARYA)" in driver.find_element(By.ID, "station-body").text, 10, "the station panel")
    status, _, state = server.get("/api/station")
    assert state["tracking"] and state["satnum"] == 25544, state
    driver.find_element(By.ID, "station").screenshot(os.path.join(output, "skyweb-station.png"))
    errors = console_errors(driver)
    assert not errors, errors
    # A refused request: its error stays through the station's events until a request succeeds.
    watch_events(driver)
    set_input(driver, "s-downlink", "-5")
    driver.find_element(By.CSS_SELECTOR, iss).click()
    wait_for(lambda: any(m.startswith("Station: downlink_mhz") for m in status_messages(driver)), 20, "the refusal")
    seen = driver.execute_script("return window.__events")
    wait_events(driver, seen + 2, "two more events")
    assert any(m.startswith("Station: downlink_mhz") for m in status_messages(driver)), status_messages(driver)
    set_input(driver, "s-downlink", "")
    driver.find_element(By.CSS_SELECTOR, iss).click()
    wait_for(lambda: not status_messages(driver), 20, "the refusal mended")
    driver.get_log("browser")  # the refused request's line


def check_transmitters(driver, server, output):
    """The tracked satellite's transmitters in the station panel (the usable ones of the list, in
    its order); "tune" tunes the radio to one."""
    load(driver, server)
    show_name(driver, server, "ISS (ZARYA)")
    driver.find_element(By.CSS_SELECTOR, "#passes tbody tr[data-satnum='25544'] button.track").click()
    listed = lambda: driver.execute_script(
        "return [...document.querySelectorAll('#station-transmitters tr')].map(r => r.dataset.uuid)")
    expected = [t["uuid"] for t in server.get("/api/transmitters", {"satellite": 25544})[2]["transmitters"]]
    assert expected == ["sample-iss-fm-voice", "sample-iss-aprs", "sample-iss-crossband"], expected
    wait_for(lambda: listed() == expected, 20, "the ISS's transmitters")
    driver.find_element(By.CSS_SELECTOR, "#station-transmitters tr[data-uuid='sample-iss-aprs'] button.tune").click()
    wait_for(lambda: server.get("/api/station")[2]["transmitter"] == "sample-iss-aprs", 20, "the radio tuned")
    wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "#station-transmitters tr.tuned[data-uuid='sample-iss-aprs']"),
             20, "the tuned transmitter marked")
    driver.find_element(By.ID, "station").screenshot(os.path.join(output, "skyweb-transmitters.png"))
    assert not status_messages(driver), status_messages(driver)
    # The pass table filtered by a transmitter's mode.
    assert driver.find_element(By.ID, "f-mode").is_displayed()
    set_input(driver, "f-name", "")
    set_input(driver, "f-mode", "AFSK")
    params = dict(pass_params(driver), mode="AFSK", **MAIN_TABLE)
    expected = api_rows(server, params)
    assert 0 < len(expected) < len(api_rows(server, dict(params, mode="FM"))), len(expected)
    wait_for(lambda: table_ready(driver) and rows(driver) == expected, 60, "the passes of AFSK transmitters")
    errors = console_errors(driver)
    assert not errors, errors


def check_token(driver, server):
    """The control token is kept for the tab, in the browser only while "remember" is ticked."""
    driver.set_window_size(*DESKTOP)
    driver.get(server.url)
    wait_for(lambda: table_ready(driver), 90, "the pass table")
    storage = lambda kind: driver.execute_script(f"return {kind}.getItem('skyweb-control-token')")
    token = driver.find_element(By.ID, "s-token")
    token.send_keys(TOKEN)
    token.send_keys(Keys.TAB)  # the change is taken as the field is left
    assert (storage("sessionStorage"), storage("localStorage")) == (TOKEN, None)
    remember = driver.find_element(By.ID, "s-remember")
    remember.click()
    assert (storage("sessionStorage"), storage("localStorage")) == (TOKEN, TOKEN)
    remember.click()
    assert (storage("sessionStorage"), storage("localStorage")) == (TOKEN, None)
    # The token kept for the tab steers.
    driver.find_element(By.CSS_SELECTOR, "#passes tbody tr button.track").click()
    wait_for(lambda: driver.find_element(By.ID, "station").get_attribute("data-tracking"), 20, "tracking with the token")
    assert not status_messages(driver), status_messages(driver)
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
    params = {"start": start, "hours": 24, "min_el": 10, "limit": 300, **MAIN_TABLE}
    assert rows(driver) == api_rows(server, params)
    assert magnitude_cells(driver) and set(magnitude_cells(driver)) == {"—"}, set(magnitude_cells(driver))
    assert not driver.find_element(By.ID, "f-max-mag").is_enabled()
    status, _, body = server.get("/api/passes", dict(params, max_mag=3))
    assert status == 400 and "max_mag" in body["error"], (status, body)
    driver.save_screenshot(os.path.join(output, "skyweb-no-magnitudes.png"))
    errors = console_errors(driver)
    assert not errors, errors


# An observer on the space station's centreline: found with skytransits on the bundled catalogue
# (--location 52.249,4.1351 --start "2023-11-18 19:40:00" --days 7 --radius 50), five events within
# 50 km, all of the Moon (the station flies in the evening sky; the Sun has none), two of them
# transits seen from here; within 10 km those two alone.
TRANSIT_LOCATION = "52.249,4.1351"
TRANSIT_HERE = ("2023-11-24 19:44:32.85", "moon")  # the centreline 3 m away: 0.87 s across the disc
TRANSIT_ZONE = "Europe/Amsterdam"  # +01:00 in November


def transit_state(driver):
    return driver.execute_script(
        "const t = document.getElementById('transits'), m = document.getElementById('transit-map');"
        "return {state: t.dataset.state, query: t.dataset.query || '', map: m.dataset.state, mapIndex: m.dataset.index,"
        " mapQuery: m.dataset.query || '', error: document.getElementById('transits-error').hidden ? null :"
        " document.getElementById('transits-error').textContent,"
        " rows: [...t.tBodies[0].rows].map(r => [r.dataset.centralTime, r.dataset.body, r.cells[0].textContent])}")


def transit_params(query):
    from urllib.parse import parse_qs
    return {k: v[0] for k, v in parse_qs(query, keep_blank_values=True).items()}


def api_transits(server, query):
    status, _, body = server.get("/api/transits", transit_params(query))
    assert status == 200, body
    return [(r["central_time"], r["body"]) for r in body]


def transit_search(driver, field, value, submit):
    """Sets a field of the transit form and asks (Enter in the field, or the button)."""
    element = driver.find_element(By.ID, field)
    if element.tag_name == "select":
        Select(element).select_by_value(value)
    else:
        element.clear()
        element.send_keys(value)
    if submit == "enter" and element.tag_name != "select":
        element.send_keys(Keys.ENTER)
    else:
        driver.find_element(By.ID, "t-search").click()


def wait_transits(driver, what, condition):
    return wait_for(lambda: (lambda s: s if s["state"] == "ready" and condition(s) else None)(transit_state(driver)),
                    60, what)


def check_transits(driver, server, output):
    """The section lists the space station's transits from the clock (times in the browser's zone
    to the hundredth, or in UTC), draws the first row's map and a row chosen from the keyboard;
    the radius and the body asked change the list; a refused value shows its one line and keeps the
    list and its map; a late answer to an earlier search is left."""
    driver.execute_cdp_cmd("Emulation.setTimezoneOverride", {"timezoneId": TRANSIT_ZONE})
    try:
        driver.set_window_size(*DESKTOP)
        driver.get(server.url)
        s = wait_transits(driver, "the transits", lambda s: s["map"] == "ready")
        clock_now = server.get("/api/observer")[2]["clock"]
        params = transit_params(s["query"])
        assert params == {"start": params["start"], "satellite": "25544", "body": "both", "radius": "50", "days": "7"}, params
        assert "2023-11-18 19:40:00" <= params["start"] <= clock_now, (params, clock_now)
        listed = [(t, b) for t, b, _ in s["rows"]]
        assert listed == api_transits(server, s["query"]) and len(listed) == 5, listed
        assert {b for _, b in listed} == {"moon"} and TRANSIT_HERE in listed, listed
        assert s["mapIndex"] == "0" and s["mapQuery"] == s["query"]
        here = listed.index(TRANSIT_HERE)
        assert s["rows"][here][2] == "2023-11-24 20:44:32.85+01:00", s["rows"][here]
        row = driver.find_elements(By.CSS_SELECTOR, "#transits tbody tr")[here]
        cells = [td.text for td in row.find_elements(By.TAG_NAME, "td")]
        assert cells[3].startswith("3 m, 19°") and cells[5] == "yes, 0.87 s", cells
        # The row chosen from the keyboard: its map, the server's drawing of that row alone.
        driver.execute_script("arguments[0].scrollIntoView(); arguments[0].focus()", row)
        assert driver.execute_script("return document.activeElement === arguments[0]", row), "a transit row takes the focus"
        ActionChains(driver).send_keys(Keys.ENTER).perform()
        wait_for(lambda: transit_state(driver)["mapIndex"] == str(here) and transit_state(driver)["map"] == "ready", 20,
                 "the chosen transit's map")
        assert "chosen" in row.get_attribute("class")
        labels = driver.execute_script(
            "return [...document.querySelectorAll('#transit-map svg g.event text')].map(t => t.textContent)")
        assert labels == ["19:44:32.85 ISS (ZARYA) (moon)"], labels
        served = server.get("/api/transits", dict(params, map=here))[2]
        assert "19:44:32.85 ISS (ZARYA) (moon)" in served
        driver.set_window_size(DESKTOP[0], 1600)  # the whole section, its form to its map
        driver.find_element(By.ID, "transits-section").screenshot(os.path.join(output, "skyweb-transits.png"))
        driver.set_window_size(*DESKTOP)
        # In UTC, the times as the interface writes them.
        Select(driver.find_element(By.ID, "time-zone")).select_by_value("utc")
        assert transit_state(driver)["rows"][here][2] == TRANSIT_HERE[0] + " UTC"
        Select(driver.find_element(By.ID, "time-zone")).select_by_value("local")

        # A smaller radius (asked with Enter): the two transits seen from here.
        transit_search(driver, "t-radius", "10", "enter")
        s = wait_transits(driver, "the transits within 10 km", lambda s: "radius=10&" in s["query"] + "&")
        listed = [(t, b) for t, b, _ in s["rows"]]
        assert listed == api_transits(server, s["query"]) and len(listed) == 2 and TRANSIT_HERE in listed, listed
        # The Sun alone: none this week; no map.
        transit_search(driver, "t-body", "sun", "button")
        s = wait_transits(driver, "the transits of the Sun", lambda s: "body=sun" in s["query"])
        assert s["rows"] == [] and s["map"] == "empty" and api_transits(server, s["query"]) == [], s
        transit_search(driver, "t-body", "moon", "button")
        good = wait_transits(driver, "the transits of the Moon", lambda s: "body=moon" in s["query"] and s["map"] == "ready")
        assert [(t, b) for t, b, _ in good["rows"]] == api_transits(server, good["query"])

        # Refused values: the server's reason on one line; the list and its map stay.
        for field, value, reason in [("t-days", "31", "days"), ("t-radius", "-3", "radius"),
                                     ("t-satellites", "ISS", "satellite")]:
            transit_search(driver, field, value, "button")
            s = wait_for(lambda: (lambda s: s if s["error"] else None)(transit_state(driver)), 20, "the error of " + field)
            assert s["error"].startswith("Transits: " + reason), s["error"]
            assert "\n" not in s["error"] and driver.find_element(By.ID, "transits-error").is_displayed()
            assert s["rows"] == good["rows"] and s["query"] == good["query"] and s["map"] == "ready", (s, good)
            driver.get_log("browser")  # the refused request's line
            transit_search(driver, field, {"t-days": "7", "t-radius": "10", "t-satellites": "25544"}[field], "button")
            wait_for(lambda: transit_state(driver)["error"] is None, 20, "the error mended")
        # A late answer to an earlier search does not replace a later one.
        driver.execute_script("""
            window.__delayedDone = 0;
            const original = window.fetch;
            window.fetch = async (url, options) => {
              const answer = await original(url, options);
              if (String(url).includes('radius=20&')) {
                await new Promise(resolve => setTimeout(resolve, 1500));
                ++window.__delayedDone;
              }
              return answer;
            };""")
        transit_search(driver, "t-radius", "20", "enter")
        transit_search(driver, "t-radius", "50", "enter")
        wait_for(lambda: driver.execute_script("return window.__delayedDone") == 1, 20, "the late answer")
        time.sleep(0.5)
        s = transit_state(driver)
        assert s["state"] == "ready" and "radius=50&" in s["query"] + "&", s["query"]
        assert [(t, b) for t, b, _ in s["rows"]] == api_transits(server, s["query"])
        errors = console_errors(driver)
        assert not errors, errors
    finally:
        driver.execute_cdp_cmd("Emulation.setTimezoneOverride", {"timezoneId": ""})


def main(skyweb, catalogue_dir, output):
    os.makedirs(output, exist_ok=True)
    profile = tempfile.mkdtemp(prefix="skyweb-chromium-")
    rotctld = rigctld = None
    try:
        driver = browser(profile)
        try:
            with running(skyweb, catalogue_path(catalogue_dir)) as server:
                check_page(driver, server, output)
                check_tables(driver, server, output)
                check_times(driver, server, output)
                check_choice(driver, server)
                check_horizon(driver, server, output)
                errors = console_errors(driver)
                assert not errors, errors
                check_errors_stay(driver, server)
                driver.get_log("browser")  # the refused request's line
                check_map_unavailable(driver, server)
                driver.get("about:blank")  # the page leaves before its server stops
                driver.get_log("browser")
            with running(skyweb, catalogue_path(catalogue_dir), location=TRANSIT_LOCATION) as server:
                check_transits(driver, server, output)
                driver.get("about:blank")
            horizon = os.path.join(profile, "horizon.txt")
            with open(horizon, "w") as f:
                f.write("# azimuth elevation\n" + "".join(f"{az} {el}\n" for az, el in HORIZON))
            with running(skyweb, catalogue_path(catalogue_dir), "--horizon", horizon) as server:
                check_served_horizon(driver, server)
                driver.get("about:blank")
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
            # A radio too (rigctld -m 1), and the sample list of transmitters.
            with socket.socket() as s:
                s.bind(("127.0.0.1", 0))
                rig_port = s.getsockname()[1]
            rigctld = subprocess.Popen(["rigctld", "-m", "1", "-T", "127.0.0.1", "-t", str(rig_port)],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            transmitters = os.path.join(os.path.dirname(os.path.abspath(catalogue_dir)), "radio", "transmitters.json")
            with running(skyweb, catalogue_path(catalogue_dir), "--rotctld", f"127.0.0.1:{port}", "--rigctld",
                         f"127.0.0.1:{rig_port}", "--transmitters", transmitters, speed="1") as server:
                check_transmitters(driver, server, output)
                driver.get("about:blank")
            token_file = os.path.join(profile, "token")
            with open(os.open(token_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
                f.write(TOKEN + "\n")
            with running(skyweb, catalogue_path(catalogue_dir), "--rotctld", f"127.0.0.1:{port}",
                         "--control-token", token_file, speed="1") as server:
                check_token(driver, server)
                driver.get("about:blank")
        finally:
            driver.quit()
    finally:
        for daemon in (rotctld, rigctld):
            if daemon:
                daemon.kill()
                daemon.wait()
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
    params = {"start": start, "hours": 24, "min_el": 10, "limit": 300, **MAIN_TABLE}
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
