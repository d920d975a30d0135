"""The package's thread setting: how many slices of a batch run at once, and threads of one call."""

import contextlib
import os
import threading

from ._checks import UINT32_MAX, integer

_lock = threading.Lock()
_setting = 0  # 0: every processor this process may run on


def _allowed_processors():
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return max(1, os.cpu_count() or 1)


def thread_count(value):
    """value as a thread count: a whole number from 0 (all allowed processors) to 2**32 - 1, the
    range the engine's count and the tool's --threads take."""
    n = integer(value, "threads", 0)
    if n > UINT32_MAX:
        raise ValueError(f"threads must be a whole number from 0 to {UINT32_MAX} (2**32 - 1), "
                         f"got {n}")
    return n


def set_threads(n):
    """Set the package-wide number of threads; 0 restores the default (a batch: all allowed
    processors; a single factorization: the engine's choice among them).

    A batch runs this many slices at once, one per thread; a single factorization is given
    them for itself (by default it takes the engine's own choice among the allowed processors,
    the team that still pays).  The ``threads=`` keyword of a call overrides the setting for that call.
    Returns the previous setting (0 for the default).  `n` is a whole number from 0 to
    2**32 − 1 (ValueError outside it, TypeError for a bool or a non-integer; the setting stays).
    """
    global _setting
    n = thread_count(n)
    with _lock:
        previous, _setting = _setting, n
    return previous


def get_threads():
    """The number of threads a call uses under the current setting (>= 1)."""
    return resolve(None)


def resolve(threads):
    """The thread count for a call: its own ``threads=``, else the package's setting; 0 = all."""
    n = _setting if threads is None else thread_count(threads)
    return n if n > 0 else _allowed_processors()


def engine_count(threads):
    """The count a single factorization hands the engine: its own ``threads=``, else the
    package's setting; the default, 0, lets the engine take the team that pays among the allowed
    processors (the real Toeplitz case below 8000 rows stays on one thread, whose one-sweep step
    no team matches in processor time)."""
    return _setting if threads is None else thread_count(threads)


@contextlib.contextmanager
def threadpool_limits(limits):
    """Within the block, calls use at most `limits` threads (None: leave the setting as it is).

        with quorvel.threadpool_limits(4):
            L, d = quorvel.ldl_gs(F, G, p, q)     # a batch: 4 slices at once

    Like :func:`set_threads`, the limit holds for the whole process while the block runs, and
    the previous setting comes back when it ends, also on an exception.
    """
    if limits is None:
        yield
        return
    previous = set_threads(limits)
    try:
        yield
    finally:
        set_threads(previous)
