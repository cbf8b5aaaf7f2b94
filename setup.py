"""Build of the Python package by the project's CMake: the binding module satellite._satellite is
configured with -DSATELLITE_PYTHON=ON for the Python that runs this build, built, and copied into
the package. Nothing is downloaded; use pip's --no-build-isolation so Debian's setuptools, pybind11
and numpy are the ones used."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version() -> str:
    """The version of the top-level project() call of CMakeLists.txt."""
    text = (ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*\w+\s+VERSION\s+([0-9.]+)", text)
    if not match:
        raise RuntimeError("CMakeLists.txt: no project(... VERSION x.y.z)")
    return match.group(1)


class CMakeBuild(build_ext):
    """Runs the project's CMake for the module and copies it where the package is assembled."""

    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release", "-DSATELLITE_PYTHON=ON",
             "-DSATELLITE_BENCH=OFF", f"-DPython3_EXECUTABLE={sys.executable}"],
            check=True,
        )
        subprocess.run(["cmake", "--build", str(build), "--target", "_satellite", "-j", jobs], check=True)
        built = list((build / "python" / "satellite").glob("_satellite*.so"))
        if len(built) != 1:
            raise RuntimeError(f"the CMake build made no single module: {built}")
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(built[0], target)


setup(
    version=project_version(),
    ext_modules=[Extension("satellite._satellite", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
