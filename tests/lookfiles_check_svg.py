"""Runs lookpasses --svg on a look-angle file under an awkward name and checks that the picture is
well-formed XML in the SVG namespace with one track per pass listed on standard output, and that
every text, swatch and dot is placed inside the picture (a long legend must make the picture taller).

usage: lookfiles_check_svg.py LOOKPASSES INPUT SCRATCH_FOLDER
"""
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"


def main():
    lookpasses, source, scratch = sys.argv[1:4]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    data = os.path.join(scratch, "a&b <\"c\">.txt")  # markup characters must be escaped in the picture
    shutil.copyfile(source, data)
    picture = os.path.join(scratch, "sky.svg")
    run = subprocess.run([lookpasses, data, "--svg", picture], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"lookpasses failed ({run.returncode}): {run.stderr}")
    passes = int(re.search(r"^Passes: (\d+)$", run.stdout, re.M).group(1))
    starts = re.findall(r"^ *\d+  (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)", run.stdout, re.M)

    root = ET.parse(picture).getroot()  # raises on anything that is not well-formed
    if root.tag != SVG + "svg":
        sys.exit(f"root element is {root.tag}, not svg in the SVG namespace")
    tracks = root.findall(f".//{SVG}polyline")
    if len(tracks) != passes or passes == 0:
        sys.exit(f"{len(tracks)} tracks for {passes} passes")
    titles = [t.findtext(f"{SVG}title") for t in tracks]
    for start, title in zip(starts, titles):
        if start not in title:
            sys.exit(f"track title {title!r} does not name its start {start}")
    width, height = float(root.get("width")), float(root.get("height"))
    if root.get("viewBox") != f"0 0 {root.get('width')} {root.get('height')}":
        sys.exit(f"viewBox {root.get('viewBox')!r} does not match the size {width} x {height}")
    for element in root.iter():
        for x_name, y_name in (("x", "y"), ("cx", "cy")):
            if element.get(x_name) is None or element.get(y_name) is None:
                continue
            x, y = float(element.get(x_name)), float(element.get(y_name))
            if not (0 <= x <= width and 0 <= y <= height):
                sys.exit(f"{element.tag} at ({x}, {y}) lies outside the {width} x {height} picture")
    swatches = [r for r in root.iter(f"{SVG}rect") if r.get("x") is not None]
    if len(swatches) != passes:
        sys.exit(f"{len(swatches)} legend lines for {passes} passes")
    if 'a&b <"c">.txt' not in root.findtext(f"{SVG}title"):
        sys.exit("the file name is missing from the picture's title")
    print(f"{passes} tracks in a well-formed SVG picture")


main()
