# SPDX-License-Identifier: BSD-3-Clause
"""Builds the Python package zrmorphop with its shared libraries inside it.

The libraries come from a CMake build: the one named by ZRMORPHOP_CMAKE_BUILD_DIR (already built, as the
test command leaves it), else a fresh Release build of the libraries alone under setuptools' build folder.
Either is installed (`cmake --install`) into a staging prefix, which gives the libraries their installed
form (a runpath of $ORIGIN), and the files the package loads, with the platform library and the engine they
find beside them, are copied into the package's folder _libs, with the record (_library_dir.txt) that tells
the package to load them from there; the compiled binding (zrmorphop._core, which the build makes for this
Python) goes beside the package's modules.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

ROOT = pathlib.Path(__file__).resolve().parent
# The files the package loads (and those they load beside them), by that name, and the name each has in an
# install.
LIBRARIES = {"libzrmorph.so": "libzrmorph.so", "libzrmorphop_ipp.so": "libzrmorphop_ipp.so",
             "libzripp.so.1": "libzripp.so.1", "libzrmorph_engine.so.1": "libzrmorph_engine.so.1"}
LIBRARY_FOLDER = "_libs"


def project_version():
    """The version of `project(zrmorphop VERSION x.y.z ...)` in the top CMakeLists.txt, the one place it is set."""
    text = (ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"^\s*project\(\s*zrmorphop\s+VERSION\s+([0-9]+\.[0-9]+\.[0-9]+)", text, re.MULTILINE)
    if not match:
        raise RuntimeError("CMakeLists.txt has no project(zrmorphop VERSION x.y.z ...) line")
    return match.group(1)


def run(*command):
    print(" ".join(map(str, command)), flush=True)
    subprocess.run([str(part) for part in command], check=True)


class BuildWithLibraries(build_py):
    """build_py, then the CMake libraries and the install record into the built package."""

    def run(self):
        # What an earlier build left there would go into the wheel too.
        shutil.rmtree(pathlib.Path(self.build_lib) / "zrmorphop", ignore_errors=True)
        super().run()
        build_temp = pathlib.Path(self.get_finalized_command("build").build_temp).resolve()
        cmake_build = CMAKE_BUILD
        if cmake_build:
            cmake_build = pathlib.Path(cmake_build).resolve()
            if not (cmake_build / "CMakeCache.txt").is_file():
                raise RuntimeError(f"ZRMORPHOP_CMAKE_BUILD_DIR={cmake_build} is not a configured CMake build folder")
        else:
            cmake_build = build_temp / "cmake"
            run("cmake", "-S", ROOT, "-B", cmake_build, "-DCMAKE_BUILD_TYPE=Release", "-DZRMORPHOP_BUILD_TESTS=OFF",
                "-DZRMORPHOP_BUILD_BENCH=OFF", "-DZRMORPHOP_BUILD_TOOL=OFF", f"-DZRMORPHOP_PYTHON={sys.executable}")
            jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(os.cpu_count() or 1, 8))
            run("cmake", "--build", cmake_build, "-j", jobs)
        stage = build_temp / "stage"
        shutil.rmtree(stage, ignore_errors=True)
        # The package's own install step needs a folder to write to; the staged copy of it is not used.
        run("cmake", "--install", cmake_build, "--prefix", stage)
        libdir = next((stage / name for name in ("lib", "lib64") if (stage / name / "libzrmorph.so").exists()), None)
        if libdir is None:
            libdir = next(path.parent for path in stage.rglob("libzrmorph.so"))
        package = pathlib.Path(self.build_lib) / "zrmorphop"
        # A folder of their own, so that tools listing the package's modules do not take them for modules.
        (package / LIBRARY_FOLDER).mkdir(exist_ok=True)
        for loaded, installed in LIBRARIES.items():
            # The real file under the loaded name: a wheel holds no symbolic links.
            shutil.copyfile((libdir / installed).resolve(), package / LIBRARY_FOLDER / loaded)
        (package / "_library_dir.txt").write_text(LIBRARY_FOLDER + "\n")
        # The compiled binding, built by the CMake build for a Python that must be this one.
        suffix = sysconfig.get_config_var("EXT_SUFFIX")
        cores = sorted(stage.rglob("zrmorphop/_core.*.so"))
        if [core.name for core in cores] != ["_core" + suffix]:
            raise RuntimeError(f"the CMake build {cmake_build} holds the binding {[str(core) for core in cores]}, "
                               f"not one _core{suffix} for this Python ({sys.executable}): configure it with "
                               f"-DZRMORPHOP_PYTHON={sys.executable}")
        shutil.copyfile(cores[0], package / cores[0].name)


# setuptools' own build folder: inside the named CMake build (so that test runs of several builds stay
# apart), else beside the CMake build folders (build*/), not inside the default one.
CMAKE_BUILD = os.environ.get("ZRMORPHOP_CMAKE_BUILD_DIR")
BUILD_BASE = pathlib.Path(CMAKE_BUILD).resolve() / "python-build" if CMAKE_BUILD else ROOT / "build-python"
BUILD_BASE.mkdir(parents=True, exist_ok=True)


class BinaryDistribution(Distribution):
    """The package carries native libraries, so its wheel is a platform wheel."""

    def has_ext_modules(self):
        return True


setup(
    version=project_version(),
    package_dir={"": "python"},
    packages=["zrmorphop"],
    # The PEP 561 marker: type checkers read the package's own hints.
    package_data={"zrmorphop": ["py.typed", "_core.pyi"]},
    distclass=BinaryDistribution,
    cmdclass={"build_py": BuildWithLibraries},
    options={"build": {"build_base": str(BUILD_BASE)}, "egg_info": {"egg_base": str(BUILD_BASE)}},
    zip_safe=False,
)
