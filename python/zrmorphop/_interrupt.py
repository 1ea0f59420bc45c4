# SPDX-License-Identifier: BSD-3-Clause
"""Ctrl-C during a long library call: the library's progress callback stops the call when SIGINT's handler has
raised, and what it raised is raised once the call has returned.

Only the main thread runs signal handlers, at the points where the interpreter checks for them; a ctypes
callback's first line is such a point and lies outside any try, where an exception would be printed and lost
and the callback's return value left undefined. So while a call runs, SIGINT's handler is wrapped: the wrapper
runs it and keeps what it raises, the callback only reads whether something was kept. A handler that returns
(one that logs, say) lets the call go on. A compiled binding does the same with PyErr_CheckSignals in its own
callback, where it can catch the exception directly.
"""
import ctypes
import signal
import threading
from types import FrameType
from typing import Any, Callable, List, Optional, cast

PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_int64, ctypes.c_int64, ctypes.c_void_p)

_MAIN = threading.main_thread()
_check_signals = ctypes.pythonapi.PyErr_CheckSignals
_check_signals.argtypes, _check_signals.restype = (), ctypes.c_int
# The handler wrapped during the call and what it raised; the main thread's alone.
_wrapped: List[Optional[Callable[[int, Optional[FrameType]], Any]]] = [None]
_kept: List[BaseException] = []


def _keep(signum: int, frame: Optional[FrameType]) -> None:
    try:
        cast(Callable[[int, Optional[FrameType]], Any], _wrapped[0])(signum, frame)
    except BaseException as error:
        _kept.append(error)


def _poll(rows_done: int, rows_total: int, user: Optional[int]) -> int:
    # Runs the pending handlers now, whether or not the interpreter did on entry; _keep never raises.
    _check_signals()
    return 1 if _kept else 0


_POLL = PROGRESS(_poll)


def watch() -> Optional[Callable[[int, int, Optional[int]], int]]:
    """The progress callback for a call about to run on this thread, SIGINT's handler wrapped until unwatch();
    None when this thread never runs signal handlers or SIGINT has no Python handler (ignored, default)."""
    if threading.current_thread() is not _MAIN or _wrapped[0] is not None:
        return None
    handler = signal.getsignal(signal.SIGINT)
    if not callable(handler):
        return None
    _wrapped[0] = handler
    signal.signal(signal.SIGINT, _keep)
    return _POLL


def unwatch() -> None:
    """Puts SIGINT's handler back after a call that watch() gave a callback for, and raises what it raised
    during the call (KeyboardInterrupt for Ctrl-C), if anything."""
    signal.signal(signal.SIGINT, _wrapped[0])
    _wrapped[0] = None
    if _kept:
        error = _kept[0]
        _kept.clear()
        raise error
