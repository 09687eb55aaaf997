#!/usr/bin/env python3
"""A Python client of libQuorlink2.so through ctypes: creates an object,
asks for the version, finds the instrument and reads settings back, and calls
a member by name through late binding. Usage: quorlink2_ctypes_client.py
LIBRARY EXPECTED_PORT; the port table (QUORVIEW_COM<n>) is set by the caller."""

import ctypes
import sys


class Variant(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("integer", ctypes.c_int),
                ("number", ctypes.c_double), ("text", ctypes.c_char_p)]


lib = ctypes.CDLL(sys.argv[1])
port = sys.argv[2]
lib.ql2_create.restype = ctypes.c_void_p
lib.ql2_destroy.argtypes = [ctypes.c_void_p]
lib.ql2_free.argtypes = [ctypes.c_void_p]
lib.ql2_error_text.restype = ctypes.c_char_p
lib.ql2_text.restype = Variant
lib.ql2_text.argtypes = [ctypes.c_char_p]
lib.ql2_dispid.restype = ctypes.c_long
lib.ql2_invoke.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_long,
                           ctypes.POINTER(Variant), ctypes.c_int, ctypes.POINTER(ctypes.c_void_p)]
for name in ("DLLVer", "FND"):
    getattr(lib, "ql2_" + name).argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]
lib.ql2_GetInfo.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]


def answer(number, result):
    """The member's text, freed; raises with the library's error text."""
    if number != 0:
        raise RuntimeError("error %d: %s" % (number, lib.ql2_error_text().decode()))
    text = ctypes.string_at(result.value).decode("latin-1")
    lib.ql2_free(result)
    return text


def call(obj, member, *args):
    result = ctypes.c_void_p()
    return answer(getattr(lib, "ql2_" + member)(obj, *args, ctypes.byref(result)), result)


def invoke(obj, name, *texts):
    args = (Variant * max(1, len(texts)))(*[lib.ql2_text(t) for t in texts])
    result = ctypes.c_void_p()
    return answer(lib.ql2_invoke(obj, name, -1, args, len(texts), ctypes.byref(result)), result)


failures = []


def expect(what, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (what, got, want))


q = lib.ql2_create()
expect("DLLVer", call(q, "DLLVer"), "V1.31 March 2009")
expect("FND", call(q, "FND"), port)
expect("GetInfo AVERSET", call(q, "GetInfo", b"AVERSET"), "1")
expect("GetInfo TDP", call(q, "GetInfo", b"TDP"), "-5,161.667,0.162919843597263,Auto,KaiserB,5")
expect("late-bound GetInfo", invoke(q, b"getinfo", b"CALTYPE"), "UnCal")
expect("dispatch number of SetSysZo", lib.ql2_dispid(b"SetSysZo"), 0x6003006E)
try:
    invoke(q, b"NoSuchMember")
    failures.append("an unknown member was accepted")
except RuntimeError as e:
    expect("unknown member", str(e), "error 438: Object doesn't support this property or method")
lib.ql2_destroy(q)

for f in failures:
    print(f, file=sys.stderr)
if not failures:
    print("ctypes client: all checks passed")
sys.exit(1 if failures else 0)
