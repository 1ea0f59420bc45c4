# SPDX-License-Identifier: BSD-3-Clause
"""Run after `DESTDIR=STAGE cmake --install --prefix PREFIX`: the package must sit in a folder that this Python
searches for PREFIX (a site folder of this Python, its user site for the user base, or for a prefix it does not
search, one it would search were PREFIX its own). Prints that folder as it is inside STAGE."""
import pathlib
import site
import sys

stage, prefix = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
found = sorted((stage / prefix.relative_to("/")).glob("**/zrmorphop/__init__.py"))
if len(found) != 1:
    sys.exit(f"expected one installed package under {stage / prefix.relative_to('/')}, found {found}")
folder = "/" + str(found[0].parent.parent.relative_to(stage))

if prefix == pathlib.Path(site.getuserbase()):
    searched = [site.getusersitepackages()]
else:
    searched = [path for path in site.getsitepackages() if pathlib.Path(path).is_relative_to(prefix)] \
        or site.getsitepackages([str(prefix)])
    # Debian's own folder for the distribution's prefix, shared by its Python 3 versions.
    if prefix == pathlib.Path("/usr") and "/usr/lib/python3/dist-packages" in searched:
        searched = ["/usr/lib/python3/dist-packages"]
if folder not in searched:
    sys.exit(f"the package went to {folder}; for prefix {prefix} this Python searches {searched}")
print(stage / folder.lstrip("/"))
