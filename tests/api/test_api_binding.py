# SPDX-License-Identifier: BSD-3-Clause
"""The Python package's ctypes binding of libzrmorph (zrmorphop._zrmorph) against zrmorph.h as a C compiler lays
it out (the program binding_layout.c): every structure's size, field offsets and sizes, and the enumerated
values the package passes. A binding that drifted from the header would hand the library misplaced fields."""
import ctypes
import inspect
import os
import subprocess

import zrmorphop.ndimage
from zrmorphop import _packed, _zrmorph as binding

STRUCTURES = {"zrm_image": binding._Image, "zrm_mask": binding._Mask, "zrm_options": binding._Options,
              "zrm_array": binding._Array, "zrm_array_mask": binding._ArrayMask,
              "zrm_array_options": binding._ArrayOptions, "zrm_binary_options": _packed._Options}


def header_layout():
    """The program's lines as {"struct": {name: size}, "field": {(name, field): (offset, size)}, "value": {...}}."""
    run = subprocess.run([os.environ["ZRM_BINDING_LAYOUT"]], capture_output=True, text=True, check=True)
    layout = {"struct": {}, "field": {}, "value": {}}
    for line in run.stdout.splitlines():
        kind, *words = line.split()
        if kind == "field":
            layout["field"][words[0], words[1]] = (int(words[2]), int(words[3]))
        else:
            layout[kind][words[0]] = int(words[1])
    return layout


LAYOUT = header_layout()


def test_structures_match_the_header():
    for name, structure in STRUCTURES.items():
        fields = {field: (getattr(structure, field).offset, getattr(structure, field).size)
                  for field, _ in structure._fields_}
        header = {field: place for (owner, field), place in LAYOUT["field"].items() if owner == name}
        assert fields == header, name
        assert ctypes.sizeof(structure) == LAYOUT["struct"][name], name


def test_the_values_the_package_passes_match_the_header():
    types = {f"ZRM_{dtype.name.upper()}": code for dtype, code in binding._TYPES.items()}
    operations = {f"ZRM_{name.upper()}": code for name, code in binding.OPERATIONS.items()}
    borders = {f"ZRM_BORDER_{name.upper()}": code for name, code in binding.BORDERS.items()}
    # The package's default thread count is the library's own rule.
    auto = inspect.signature(zrmorphop.ndimage.grey_dilation).parameters["threads"].default
    kinds = {f"ZRM_MASK_{name.upper()}": code for name, code in binding.MASK_KINDS.items()}
    policies = {f"ZRM_NAN_{name.upper()}": code for name, code in binding.NAN_POLICIES.items()}
    package = dict(types, **operations, **borders, **kinds, **policies, ZRM_OK=0,
                   ZRM_OUT_OF_MEMORY=binding._OUT_OF_MEMORY, ZRM_WRAP=binding._WRAP, ZRM_THREADS_AUTO=auto,
                   ZRM_MAX_RANK=binding.MAX_RANK)
    assert package == LAYOUT["value"]
