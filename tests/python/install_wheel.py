#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""Builds the zrmorphop wheel from a CMake build folder and installs it into a fresh venv, as a user would.

    install_wheel.py SOURCE_DIR CMAKE_BUILD_DIR VENV_DIR

The venv sees Debian's packages (numpy, scipy, pytest, dask) and nothing is fetched: --no-index,
--no-build-isolation. The wheel is left in VENV_DIR/dist.
"""
import os
import pathlib
import shutil
import subprocess
import sys

source, cmake_build, venv = (pathlib.Path(argument).resolve() for argument in sys.argv[1:4])
shutil.rmtree(venv, ignore_errors=True)
subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv], check=True)
pip = [venv / "bin" / "python", "-m", "pip", "--disable-pip-version-check", "--no-cache-dir"]
environment = dict(os.environ, ZRMORPHOP_CMAKE_BUILD_DIR=str(cmake_build))
dist = venv / "dist"
subprocess.run(pip + ["wheel", "--no-index", "--no-build-isolation", "--no-deps", "-w", dist, source],
               check=True, env=environment)
wheels = sorted(dist.glob("zrmorphop-*.whl"))
if len(wheels) != 1:
    sys.exit(f"expected one zrmorphop wheel in {dist}, found {[wheel.name for wheel in wheels]}")
subprocess.run(pip + ["install", "--no-index", "--no-build-isolation", wheels[0]], check=True)
print(f"installed {wheels[0].name} into {venv}")
