"""The binding's declarations against the public header: every prototype, parameter by parameter, and every
value constant, so that a changed or mistyped signature fails here rather than corrupting a call."""

from __future__ import annotations

import ctypes
import re
from pathlib import Path

import pytest

from vexlo import capi, constants

HEADER = Path(__file__).resolve().parents[2] / "include" / "vexlo" / "vexlo.h"
TEXT = HEADER.read_text()
_NO_COMMENTS = re.sub(r"/\*.*?\*/", " ", TEXT, flags=re.S)

# The C types under the header's typedefs, as ctypes spells them. The header declares ViUInt32 and ViInt32 as
# int where long has 64 bits and as long where it has 32 (and checks that they have 4 bytes): 32 bits either way.
_FIXED_WIDTH = {"unsigned int": ctypes.c_uint32, "signed int": ctypes.c_int32, "unsigned long": ctypes.c_uint32,
                "signed long": ctypes.c_int32, "unsigned short": ctypes.c_uint16, "signed short": ctypes.c_int16,
                "char": ctypes.c_char, "double": ctypes.c_double}
_TYPEDEFS = dict((alias, target.strip()) for target, alias in
                 re.findall(r"typedef\s+([\w\s\*]+?)\s*(\w+)\s*;", _NO_COMMENTS))


def _resolve(name: str) -> tuple[str, int]:
    """A typedef name down to its base type and the pointer levels added on the way."""
    stars = 0
    while name in _TYPEDEFS:
        target = _TYPEDEFS[name]
        stars += target.count("*")
        name = target.replace("*", "").strip()
    return name, stars


def expected_ctype(declared: str):  # type: ignore[no-untyped-def]
    """The ctypes type a parameter declared as ``declared`` must have: strings the library reads are
    c_char_p (char pointers, const or a string typedef), buffers it writes are POINTER(c_char); the opaque
    handle is a pointer to capi.ModuleSession; everything else follows its typedefs."""
    const = declared.startswith("const ")
    base = declared.replace("const ", "").replace("*", "").strip()
    stars = declared.count("*")
    resolved, extra = _resolve(base)
    if resolved == "struct ModuleSession" or base == "ModuleSession":
        ctype, stars = capi.ModuleSession, stars
    else:
        ctype = _FIXED_WIDTH[resolved]
        if resolved == "char" and stars + extra == 1 and (const or extra == 1):
            return ctypes.c_char_p
        stars += extra
    for _ in range(stars):
        ctype = ctypes.POINTER(ctype)
    return ctype


def header_prototypes() -> list[tuple[str, list[tuple[str, str]]]]:
    found = []
    for name, params in re.findall(r"VEXLO_API\s+ViStatus\s+VEXLO_CALL\s+(Vexlo_\w+)\s*\((.*?)\)\s*;",
                                   _NO_COMMENTS, flags=re.S):
        parsed = []
        for param in params.split(","):
            words = param.replace("*", " * ").split()
            parsed.append((words[-1], " ".join(words[:-1]).replace(" *", "*")))
        found.append((name, parsed))
    return found


PROTOTYPES = header_prototypes()


def test_the_header_and_the_binding_declare_the_same_exports_in_the_same_order() -> None:
    assert len(PROTOTYPES) == 51
    assert [name for name, _ in PROTOTYPES] == [p.name for p in capi.PROTOTYPES]


@pytest.mark.parametrize("name,params", PROTOTYPES, ids=[name for name, _ in PROTOTYPES])
def test_declaration_matches_the_header(name: str, params: list[tuple[str, str]]) -> None:
    declared = capi.PROTOTYPES_BY_NAME[name]
    assert [p.name for p in declared.params] == [n for n, _ in params]
    assert [p.type for p in declared.params] == [expected_ctype(t) for _, t in params], params
    # The loaded function carries the same declaration, or stands in with it when the library lacks it.
    fn = getattr(capi.library(), name)
    assert list(fn.argtypes) == [p.type for p in declared.params]
    assert fn.restype is ctypes.c_int32


def test_the_library_has_every_export_of_the_header() -> None:
    assert capi.library().missing == []


def test_the_type_rules_of_the_check_itself() -> None:
    # Pins the parsing: a mistake here would let every row above pass vacuously.
    assert expected_ctype("ViSession*") is ctypes.POINTER(ctypes.c_uint32)
    assert expected_ctype("ModuleSession**") is ctypes.POINTER(ctypes.POINTER(capi.ModuleSession))
    assert expected_ctype("ViRsrc") is ctypes.c_char_p
    assert expected_ctype("const ViChar*") is ctypes.c_char_p
    assert expected_ctype("ViChar*") is ctypes.POINTER(ctypes.c_char)
    assert expected_ctype("const ViUInt16*") is ctypes.POINTER(ctypes.c_uint16)
    assert expected_ctype("ViInt16") is ctypes.c_int16


# ---- Value constants ----


def _defines() -> dict[str, str]:
    return dict(re.findall(r"#define[ \t]+(VEXLO_\w+|MODULE_\w+|VI_\w+)[ \t]+(\S.*?)[ \t]*$", _NO_COMMENTS, flags=re.M))


def _evaluate(expression: str) -> object:
    # The header's constant expressions as Python: casts and integer suffixes removed, macros substituted.
    expression = re.sub(r"\((Vi\w+)\)", "", expression)
    expression = re.sub(r"(0x[0-9A-Fa-f]+|\d+)[uUlL]+\b", r"\1", expression)
    return eval(expression, {"_VI_ERROR": -2147483647 - 1, **vars(constants)})  # noqa: S307 - our own header


DEFINES = {name: value for name, value in _defines().items() if name not in ("VEXLO_API", "VEXLO_CALL", "VEXLO_NODISCARD")}
FUNCTION_MACROS = re.findall(r"#define[ \t]+(VEXLO_\w+)\(n\)[ \t]+(.*?)[ \t]*$", _NO_COMMENTS, flags=re.M)


@pytest.mark.parametrize("name", sorted(DEFINES))
def test_constant_matches_the_header(name: str) -> None:
    assert getattr(constants, name) == _evaluate(DEFINES[name])


@pytest.mark.parametrize("name,body", FUNCTION_MACROS)
def test_line_macro_matches_the_header(name: str, body: str) -> None:
    for n in range(8):
        assert getattr(constants, name)(n) == _evaluate(body.replace("(n)", f"({n})"))
