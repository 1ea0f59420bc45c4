# SPDX-License-Identifier: BSD-3-Clause
"""Tests of where the zrmorphop package looks for libzrmorphop_ipp and libzrmorph: the install record, the variables,
the loader."""
import os
import pathlib
import subprocess
import sys

import pytest

import zrmorphop

PACKAGE_DIR = pathlib.Path(zrmorphop.__file__).resolve().parent
LIBRARY = pathlib.Path(zrmorphop.library_path()).resolve()


def import_in_subprocess(package_parent, environment_library=None, cwd=None, loader_path=None):
    """Imports the package from package_parent in a fresh Python; prints the library it loaded."""
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("ZRMORPHOP_LIBRARY", "LD_LIBRARY_PATH")}
    environment["PYTHONPATH"] = str(package_parent)
    if environment_library is not None:
        environment["ZRMORPHOP_LIBRARY"] = environment_library
    if loader_path is not None:
        environment["LD_LIBRARY_PATH"] = str(loader_path)
    return subprocess.run([sys.executable, "-c", "import zrmorphop; print(zrmorphop.library_path())"],
                          env=environment, cwd=cwd, capture_output=True, text=True)


def copy_package(destination, record=None):
    destination.mkdir(parents=True)
    for source in PACKAGE_DIR.glob("*.py"):
        (destination / source.name).write_text(source.read_text())
    for source in PACKAGE_DIR.glob("_core.*.so"):
        (destination / source.name).write_bytes(source.read_bytes())
    if record is not None:
        (destination / "_library_dir.txt").write_text(record + "\n")


def test_installed_package_loads_the_library_its_record_names(tmp_path):
    # <prefix>/lib/python3/dist-packages/zrmorphop, recording ../../.. : <prefix>/lib/libzrmorphop_ipp.so.
    prefix = tmp_path / "prefix"
    site = prefix / "lib" / "python3" / "dist-packages"
    copy_package(site / "zrmorphop", record="../../..")
    (prefix / "lib" / "libzrmorphop_ipp.so").symlink_to(LIBRARY)
    found = import_in_subprocess(site)
    assert found.returncode == 0, found.stderr
    assert found.stdout.strip() == str(prefix / "lib" / "libzrmorphop_ipp.so")
    # The variable still names the library to use instead.
    other = tmp_path / "other" / "libzrmorphop_ipp.so"
    other.parent.mkdir()
    other.symlink_to(LIBRARY)
    found = import_in_subprocess(site, environment_library=str(other))
    assert found.returncode == 0, found.stderr
    assert found.stdout.strip() == str(other)


def test_libraries_planted_near_the_package_are_never_loaded(tmp_path):
    # Files that would break loading, in every place a folder search near <root>/repo/python/zrmorphop
    # could look: the package's ancestors, their lib folders and build trees.
    root = tmp_path / "root"
    package_parent = root / "repo" / "python"
    copy_package(package_parent / "zrmorphop")
    for folder in (package_parent, root / "repo", root, tmp_path, root / "lib", root / "repo" / "lib",
                   root / "repo" / "build" / "morphop", root / "build" / "morphop", root / "lib64"):
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "libzrmorphop_ipp.so").write_text("planted")
    # Without a record or the variable, the system loader is asked; here it looks in the build folder.
    found = import_in_subprocess(package_parent, loader_path=LIBRARY.parent)
    assert found.returncode == 0, found.stderr
    assert not found.stdout.strip().startswith(str(tmp_path)), found.stdout
    # A package with no record and nothing for the loader says what to do, naming no planted file.
    missing = import_in_subprocess(package_parent)
    if missing.returncode == 0:
        pytest.skip(f"the system loader has a zrmorphop library of its own: {missing.stdout.strip()}")
    message = missing.stderr.strip().splitlines()[-1]
    assert "cannot find libzrmorphop_ipp.so" in message and str(tmp_path) not in message


@pytest.mark.parametrize("relative", ["libzrmorphop_ipp.so", "./libzrmorphop_ipp.so", "lib/libzrmorphop_ipp.so"])
def test_relative_variable_is_refused(tmp_path, relative):
    # The named file exists relative to the working folder, yet the loader would resolve a bare name by its
    # own search: a relative path could check one file and load another.
    (tmp_path / "lib").mkdir()
    for link in (tmp_path / "libzrmorphop_ipp.so", tmp_path / "lib" / "libzrmorphop_ipp.so"):
        link.symlink_to(LIBRARY)
    copy_package(tmp_path / "python" / "zrmorphop")
    refused = import_in_subprocess(tmp_path / "python", environment_library=relative, cwd=tmp_path)
    assert refused.returncode != 0 and "ImportError" in refused.stderr, refused.stdout
    assert f"ZRMORPHOP_LIBRARY={relative!r} is a relative path" in refused.stderr


def test_variable_errors_name_it(tmp_path):
    copy_package(tmp_path / "python" / "zrmorphop")
    missing = import_in_subprocess(tmp_path / "python", environment_library=str(tmp_path / "nothing.so"))
    assert missing.returncode != 0 and "ZRMORPHOP_LIBRARY" in missing.stderr
    not_a_library = tmp_path / "not-a-library.so"
    not_a_library.write_text("text")
    broken = import_in_subprocess(tmp_path / "python", environment_library=str(not_a_library))
    assert broken.returncode != 0 and "cannot load" in broken.stderr


def import_ndimage(package_parent, ipp_library, zrmorph_library=None, cwd=None):
    """Imports zrmorphop.ndimage from package_parent in a fresh Python; prints the libzrmorph it loaded."""
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("ZRMORPHOP_LIBRARY", "ZRMORPHOP_ZRMORPH_LIBRARY", "LD_LIBRARY_PATH")}
    environment["PYTHONPATH"] = str(package_parent)
    environment["ZRMORPHOP_LIBRARY"] = str(ipp_library)
    if zrmorph_library is not None:
        environment["ZRMORPHOP_ZRMORPH_LIBRARY"] = zrmorph_library
    return subprocess.run([sys.executable, "-c", "import zrmorphop.ndimage as n; print(n.library_path())"],
                          env=environment, cwd=cwd, capture_output=True, text=True)


ZRMORPH = pathlib.Path(os.environ["ZRMORPHOP_ZRMORPH_LIBRARY"]).resolve()


def test_libzrmorph_is_found_by_the_same_rules(tmp_path):
    # Installed: the folder the record names holds both libraries.
    prefix = tmp_path / "prefix"
    site = prefix / "lib" / "python3" / "dist-packages"
    copy_package(site / "zrmorphop", record="../../..")
    (prefix / "lib" / "libzrmorph.so").symlink_to(ZRMORPH)
    found = import_ndimage(site, LIBRARY)
    assert found.returncode == 0, found.stderr
    assert found.stdout.strip() == str(prefix / "lib" / "libzrmorph.so")
    # The variable names another, as an absolute path only.
    other = tmp_path / "other" / "libzrmorph.so"
    other.parent.mkdir()
    other.symlink_to(ZRMORPH)
    found = import_ndimage(site, LIBRARY, str(other))
    assert found.returncode == 0 and found.stdout.strip() == str(other), found.stderr
    refused = import_ndimage(site, LIBRARY, "other/libzrmorph.so", cwd=tmp_path)
    assert refused.returncode != 0
    assert "ZRMORPHOP_ZRMORPH_LIBRARY='other/libzrmorph.so' is a relative path" in refused.stderr
    missing = import_ndimage(site, LIBRARY, str(tmp_path / "nothing.so"))
    assert missing.returncode != 0 and "ZRMORPHOP_ZRMORPH_LIBRARY" in missing.stderr and "not a file" in missing.stderr


def test_libzrmorph_planted_near_a_package_without_a_record_is_never_loaded(tmp_path):
    package_parent = tmp_path / "repo" / "python"
    copy_package(package_parent / "zrmorphop")
    for folder in (package_parent, tmp_path / "repo", tmp_path / "repo" / "build" / "zrmorph", tmp_path / "lib"):
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "libzrmorph.so").write_text("planted")
    found = import_ndimage(package_parent, LIBRARY)
    if found.returncode == 0:
        assert not found.stdout.strip().startswith(str(tmp_path)), found.stdout
    else:
        message = found.stderr.strip().splitlines()[-1]
        assert "cannot find libzrmorph.so" in message and "ZRMORPHOP_ZRMORPH_LIBRARY" in message
