"""The page's first render, measured (not a test): from navigation to the sky chart drawn (the
page's own `sky-drawn` mark, as skyweb.browser prints it once), over several loads of the page in
headless Chromium, each a first visit: a fresh browser profile and a server just started (the
bundled catalogue, the simulated clock of the tests), so that the page's pass search is not yet
cached and runs beside the first render. Prints each load's figure, the median and the largest.

    first_render.py SKYWEB CATALOGUE_DIR [LOADS]
"""
import shutil
import statistics
import sys
import tempfile

from selenium.webdriver.common.by import By

from server import catalogue_path, running, wait_for
from test_browser import browser


def first_render(skyweb, catalogue):
    profile = tempfile.mkdtemp(prefix="skyweb-chromium-")
    driver = browser(profile)
    try:
        with running(skyweb, catalogue) as server:
            driver.get(server.url)
            wait_for(lambda: driver.find_element(By.ID, "sky").get_attribute("data-time"), 30, "the first sky")
            seconds = driver.execute_script("return performance.getEntriesByName('sky-drawn')[0].startTime") / 1000
            driver.get("about:blank")
        return seconds
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def main(skyweb, catalogue_dir, loads="5"):
    figures = [first_render(skyweb, catalogue_path(catalogue_dir)) for _ in range(int(loads))]
    print("first render (navigation to the sky chart drawn), s: " + " ".join(f"{f:.2f}" for f in figures))
    print(f"median {statistics.median(figures):.2f} s, largest {max(figures):.2f} s over {len(figures)} loads")


if __name__ == "__main__":
    main(*sys.argv[1:])
