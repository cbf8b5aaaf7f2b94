"""Runs lookpasses --svg on a look-angle file under an awkward name and checks that the picture is
well-formed XML in the SVG namespace with one track per pass listed on standard output.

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
    if 'a&b <"c">.txt' not in root.findtext(f"{SVG}title"):
        sys.exit("the file name is missing from the picture's title")
    print(f"{passes} tracks in a well-formed SVG picture")


main()
