# SPDX-License-Identifier: BSD-3-Clause
# The type hints of zrmorphop._core, the package's compiled binding of libzrmorph (python/core/).
from typing import Any, Callable, Dict, Optional, Tuple

import numpy as np

OPERATIONS: Dict[str, int]
BORDERS: Dict[str, int]
NAN_POLICIES: Dict[str, int]
MASK_KINDS: Dict[str, int]
TYPES: Dict[np.dtype, int]
MAX_RANK: int
THREADS_AUTO: int
OUT_OF_MEMORY: int
CANCELLED: int
WATCHED_WORK: int
HEADER_VERSION: str


def load(path: str, check_threads: Callable[[object], int]) -> None: ...
def version() -> str: ...
def status_message(status: int) -> str: ...
def plans_kept() -> int: ...
def any_cell(footprint: Any) -> bool: ...
def run(operation: str, image: Any, footprint: Any, anchor: Any, modes: Any, cval: Any, out: Optional[np.ndarray],
        threads: Any, nan_policy: str,
        explain: Callable[[Tuple[Any, ...], Optional[int], Optional[str], Optional[str]], None]) -> np.ndarray: ...
def reconstruct(operation: str, marker: np.ndarray, mask: np.ndarray, dst: np.ndarray, footprint: np.ndarray,
                anchor: Any) -> Optional[Tuple[int, str, str]]: ...
def binary(operation: str, src: np.ndarray, dst: np.ndarray, structure: np.ndarray, anchor: Any, border_value: bool,
           iterations: int, step_mask: Optional[np.ndarray], threads: int) -> Optional[Tuple[int, str, str]]: ...
def fill_holes(src: np.ndarray, dst: np.ndarray, structure: np.ndarray, anchor: Any) -> Optional[Tuple[int, str, str]]: ...
