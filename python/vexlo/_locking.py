"""One lock per module, so that Python threads never interleave their calls on it.

The driver takes no lock: a session is used by one thread at a time, and calls on one module, through one
session or several, must not overlap (flash operations, the memory port and the read-modify-writes of shared
registers each span several register accesses). This layer keeps that rule for every thread of the process:
each call on a module holds the module's lock, whichever :class:`vexlo.Module` it comes through, and a property
that reads and then writes holds it across both calls.

A module is known by its slot once it is open; while a module is being opened (its bring-up touches its
registers, and which module it is becomes known only at the end) every module's lock is held.
"""

from __future__ import annotations

import functools
import threading
from contextlib import contextmanager
from typing import Any, Callable, Iterator

from .errors import ModuleClosedError

_registry = threading.Lock()
_locks: dict[int, "threading.RLock"] = {}
_opening = threading.Lock()


def module_lock(slot: int) -> "threading.RLock":
    """The lock of the module in a slot (reentrant: a compound call takes it again inside)."""
    with _registry:
        lock = _locks.get(slot)
        if lock is None:
            lock = _locks[slot] = threading.RLock()
        return lock


@contextmanager
def every_module() -> Iterator[None]:
    """Holds every module's lock, for an open."""
    with _opening:
        with _registry:
            held = list(_locks.values())
        for lock in held:
            lock.acquire()
        try:
            yield
        finally:
            for lock in reversed(held):
                lock.release()


class LockedLibrary:
    """The library's exports as seen through one module: each call holds the module's lock. Other attributes
    (``path``, ``cdll``) are the library's own."""

    def __init__(self, library: Any, lock: "threading.RLock", is_open: Callable[[], bool]) -> None:
        self._library = library
        self._lock = lock
        self._is_open = is_open

    @property
    def unlocked(self) -> Any:
        """The library itself."""
        return self._library

    def __getattr__(self, name: str) -> Any:
        target = getattr(self._library, name)
        if not name.startswith("Vexlo_"):
            return target
        lock = self._lock
        is_open = self._is_open

        @functools.wraps(target)
        def call(*args: Any) -> Any:
            with lock:
                # Judged under the lock: a session another thread closed meanwhile never reaches the driver.
                if not is_open():
                    raise ModuleClosedError(function=name)
                return target(*args)

        setattr(self, name, call)  # found directly from now on
        return call

    def __repr__(self) -> str:
        return f"<vexlo locked {self._library!r}>"


