# SPDX-License-Identifier: BSD-3-Clause
"""Prints where the Python package goes under an install prefix, relative to it, for the Python running this.

That is the first of this Python's site folders under the prefix (for /usr on Debian lib/python3/dist-packages,
for /usr/local lib/python3.X/dist-packages, for the user base lib/python3.X/site-packages), and for a prefix
this Python does not search, the folder it would search were the prefix its own.
"""
import os
import site
import sys


def under(prefix, folders):
    """The folders below prefix/lib* (so /usr/local/... does not count for /usr), relative to prefix."""
    for folder in folders:
        relative = os.path.relpath(os.path.realpath(folder), prefix)
        if relative.split(os.sep)[0].startswith("lib"):
            yield relative


def python_dir(prefix):
    prefix = os.path.realpath(prefix)
    searched = list(site.getsitepackages())
    if site.ENABLE_USER_SITE:
        searched.append(site.getusersitepackages())  # on the path from the first start after it exists
    for relative in under(prefix, searched):
        return relative
    for relative in under(prefix, site.getsitepackages([prefix])):
        return relative
    return os.path.join("lib", f"python{sys.version_info[0]}.{sys.version_info[1]}", "site-packages")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} PREFIX")
    print(python_dir(sys.argv[1]))
