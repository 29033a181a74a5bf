"""Float64 sample buffers handed to the driver in place.

Any object with the buffer protocol whose items are native float64 and which is C-contiguous (a NumPy float64
array, ``array.array("d")``, a ``memoryview`` cast to ``"d"``, a ctypes ``c_double`` array) is passed to the
driver as a pointer to its own memory: no copy and no per-sample Python work, read-only buffers included. The
buffer stays exported (so it cannot be resized or freed) until the call returns. Sequences of numbers
are copied once into a ctypes array: sequences of real numbers only (a mapping, a set, a text or bools are
refused).
"""

from __future__ import annotations

import collections.abc
import ctypes
import numbers
import sys
from typing import Any, Iterable, Union

# The Py_buffer structure of the buffer protocol (stable ABI).
class _PyBuffer(ctypes.Structure):
    _fields_ = [
        ("buf", ctypes.c_void_p),
        ("obj", ctypes.py_object),
        ("len", ctypes.c_ssize_t),
        ("itemsize", ctypes.c_ssize_t),
        ("readonly", ctypes.c_int),
        ("ndim", ctypes.c_int),
        ("format", ctypes.c_char_p),
        ("shape", ctypes.POINTER(ctypes.c_ssize_t)),
        ("strides", ctypes.POINTER(ctypes.c_ssize_t)),
        ("suboffsets", ctypes.POINTER(ctypes.c_ssize_t)),
        ("internal", ctypes.c_void_p),
    ]


_PyBUF_FORMAT = 0x0004
_PyBUF_C_CONTIGUOUS = 0x0038  # strides, and C order

_get_buffer = ctypes.pythonapi.PyObject_GetBuffer
_get_buffer.argtypes = [ctypes.py_object, ctypes.POINTER(_PyBuffer), ctypes.c_int]
_get_buffer.restype = ctypes.c_int
_release_buffer = ctypes.pythonapi.PyBuffer_Release
_release_buffer.argtypes = [ctypes.POINTER(_PyBuffer)]
_release_buffer.restype = None

_NATIVE_FLOAT64 = {b"d", b"@d", b"=d", b"<d" if sys.byteorder == "little" else b">d"}
_PDouble = ctypes.POINTER(ctypes.c_double)

Samples = Union[Any, Iterable[float]]  # a float64 buffer (NumPy array, array.array("d"), ...) or numbers


def _numbers(samples: Any) -> list[float]:
    """The samples of a sequence of real numbers as floats; anything else (a mapping, a set, a text, bools) is
    refused rather than read as its keys, its items in no order or its truth."""
    if isinstance(samples, (str, collections.abc.Mapping, collections.abc.Set)) or not isinstance(
            samples, collections.abc.Sequence):
        raise TypeError(f"the samples must be a sequence or a float64 buffer of numbers, not "
                        f"{type(samples).__name__} (list(...) makes a sequence of an iterable)")
    values = list(samples)
    for i, v in enumerate(values):
        if type(v) is not float:
            if isinstance(v, bool) or not isinstance(v, numbers.Real):
                raise TypeError(f"sample {i} is {v!r}, not a real number")
            values[i] = float(v)
    return values


class SampleBuffer:
    """A context manager that yields ``(pointer, count)`` for the samples, in place where they are a buffer.

    ``address`` is the address handed to the driver (for buffers, the first byte of the caller's memory)."""

    __slots__ = ("_source", "_view", "_exported", "_keep", "pointer", "count", "address")

    def __init__(self, samples: Samples) -> None:
        self._source = samples
        self._view = _PyBuffer()
        self._exported = False
        self._keep: Any = None

    def __enter__(self) -> "SampleBuffer":
        samples = self._source
        try:
            memoryview(samples).release()
            is_buffer = True
        except TypeError:
            is_buffer = False
        if is_buffer:
            view = self._view
            try:
                _get_buffer(samples, ctypes.byref(view), _PyBUF_C_CONTIGUOUS | _PyBUF_FORMAT)
            except (BufferError, ValueError) as error:  # NumPy says ValueError
                raise TypeError(
                    "the samples must be one C-contiguous block of float64 "
                    "(numpy.ascontiguousarray(samples, dtype=numpy.float64) makes one)") from error
            self._exported = True
            if view.format not in _NATIVE_FLOAT64 or view.itemsize != 8:
                shown = view.format.decode("ascii", "replace") if view.format else "B"
                self._release()
                raise TypeError(f"the samples must be native float64 (format 'd'), not format {shown!r}")
            self.count = view.len // 8
            self.address = view.buf or 0
        else:
            values = _numbers(samples)  # a copy: lists and other sequences are not laid out as float64
            array = (ctypes.c_double * len(values))(*values)
            self._keep = array
            self.count = len(values)
            self.address = ctypes.addressof(array)
        self.pointer = ctypes.cast(self.address, _PDouble)
        return self

    def _release(self) -> None:
        if self._exported:
            self._exported = False
            _release_buffer(ctypes.byref(self._view))

    def __exit__(self, *exc: Any) -> None:
        self._release()
        self._keep = None
