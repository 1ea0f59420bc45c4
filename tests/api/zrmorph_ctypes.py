# SPDX-License-Identifier: BSD-3-Clause
"""libzrmorph through ctypes for the C API's tests in Python: its structures (held to zrmorph.h by
test_api_binding.py) and functions on the very library file the package opened."""
import ctypes

from zrmorphop import _zrmorph as binding

PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_int64, ctypes.c_int64, ctypes.c_void_p)
MAX_RANK = 8
_Extents = ctypes.c_int64 * MAX_RANK


class Image(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("width", ctypes.c_int64), ("height", ctypes.c_int64),
                ("step", ctypes.c_int64), ("type", ctypes.c_int)]


class Mask(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("width", ctypes.c_int64), ("height", ctypes.c_int64)]


class Options(ctypes.Structure):
    _fields_ = [("border", ctypes.c_int), ("border_value", ctypes.c_double), ("explicit_anchor", ctypes.c_int),
                ("anchor_x", ctypes.c_int64), ("anchor_y", ctypes.c_int64), ("threads", ctypes.c_int),
                ("arithmetic", ctypes.c_int), ("progress", PROGRESS), ("progress_user", ctypes.c_void_p)]


class Array(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("type", ctypes.c_int), ("rank", ctypes.c_int32), ("extent", _Extents),
                ("stride", _Extents)]


class ArrayMask(ctypes.Structure):
    _fields_ = [("cells", ctypes.c_void_p), ("kind", ctypes.c_int), ("rank", ctypes.c_int32), ("extent", _Extents)]


class ArrayOptions(ctypes.Structure):
    _fields_ = [("border", ctypes.c_int * MAX_RANK), ("border_value", ctypes.c_double),
                ("explicit_anchor", ctypes.c_int), ("anchor", _Extents), ("threads", ctypes.c_int),
                ("arithmetic", ctypes.c_int), ("nan_policy", ctypes.c_int), ("progress", PROGRESS),
                ("progress_user", ctypes.c_void_p)]


STRUCTURES = {"zrm_image": Image, "zrm_mask": Mask, "zrm_options": Options, "zrm_array": Array,
              "zrm_array_mask": ArrayMask, "zrm_array_options": ArrayOptions}

LIB = ctypes.CDLL(binding.library_path())
_DECLARATIONS = {
    "zrm_morph": ((ctypes.c_int, ctypes.POINTER(Image), ctypes.POINTER(Image), ctypes.POINTER(Mask),
                   ctypes.POINTER(Options)), ctypes.c_int),
    "zrm_options_init": ((ctypes.POINTER(Options),), None),
    "zrm_morph_array": ((ctypes.c_int, ctypes.POINTER(Array), ctypes.POINTER(Array), ctypes.POINTER(ArrayMask),
                         ctypes.POINTER(ArrayOptions)), ctypes.c_int),
    "zrm_array_options_init": ((ctypes.POINTER(ArrayOptions),), None),
    "zrm_plan_create": ((ctypes.POINTER(ctypes.c_void_p), ctypes.c_int, ctypes.c_int64, ctypes.c_int64,
                         ctypes.POINTER(Mask), ctypes.c_void_p), ctypes.c_int),
    "zrm_plan_destroy": ((ctypes.c_void_p,), None),
    "zrm_status_message": ((ctypes.c_int,), ctypes.c_char_p),
    "zrm_error_detail": ((), ctypes.c_char_p),
}
for _name, (_arguments, _result) in _DECLARATIONS.items():
    getattr(LIB, _name).argtypes, getattr(LIB, _name).restype = _arguments, _result
