#!/usr/bin/env python3
"""A Python client of libQuorlink2.so through ctypes: creates an object,
asks for the version, finds the instrument and reads settings back, and calls
a member by name through late binding. Given the emulator's control line
(BENCH_IN, BENCH_OUT: where commands go and where "ok" comes back), it then
runs a whole session as an operator would: a plan, a calibration whose
prompts it answers by connecting what they name, a measurement of a device
the calibration never saw, the calibration saved and loaded back, and an
amplifier's P1dB. Usage: quorlink2_ctypes_client.py LIBRARY EXPECTED_PORT
[BENCH_IN BENCH_OUT]; the port table (QUORVIEW_COM<n>) is set by the caller."""

import ctypes
import os
import sys
import tempfile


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


class Bench:
    """The emulator's control line: each command is acted on before "ok"."""

    def __init__(self, into, back):
        self.into = open(into, "w")
        self.back = open(back, "r")

    def do(self, command):
        self.into.write(command + "\n")
        self.into.flush()
        while True:
            line = self.back.readline()
            if not line:
                raise RuntimeError("emulator gone after " + command)
            if line.strip() == "ok":
                return
            if line.startswith("error"):
                raise RuntimeError("%s: %s" % (command, line.strip()))


HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p,
                           ctypes.c_char_p, ctypes.c_char_p)
lib.ql2_set_message_handler.argtypes = [HANDLER, ctypes.c_void_p]


def session(q, bench):
    unknown = []

    def connect(user, style, title, text, buttons):
        t = text.decode("latin-1")
        if style.decode() != "information":
            unknown.append("%s: %s" % (title.decode("latin-1"), t))
            return 1
        for prefix, commands in (("Open", ["port1 open", "port2 open"]),
                                 ("Short", ["port1 short", "port2 short"]),
                                 ("Matched Load", ["port1 load", "port2 load"]),
                                 ("Terminate", ["port1 load", "port2 load"]),
                                 ("Connect Through", ["through"]),
                                 ("Connect through", ["through"]),
                                 ("Connect DUT", ["amplifier 20 10 phase=0 out=20"])):
            if t.startswith(prefix):
                for c in commands:
                    bench.do(c)
                return 1
        unknown.append(t)
        return 1

    handler = HANDLER(connect)
    lib.ql2_set_message_handler(handler, None)
    try:
        expect("SetFreqPlan", invoke(q, b"SetFreqPlan", b"3", b"149.85", b"21", b"0"), "OK")
        for standard in (b"OPEN", b"SHORT", b"LOAD", b"THRU", b"ISOLATION0"):
            expect("MeasCal ALL " + standard.decode(), invoke(q, b"MeasCal", b"ALL", standard), "OK")
        expect("AppCal", invoke(q, b"AppCal", b"ALL"), "OK")
        bench.do("attenuator 10")
        expect("Measure", invoke(q, b"Measure", b"S21"), "OK")

        def s21_db(k):
            reply = invoke(q, b"GetData", b"S21", b"LOGMAG", str(k).encode())
            return float(reply.split(",")[1])

        worst = max(abs(s21_db(k) + 10.0) for k in range(1, 22, 5))
        if worst > 0.01:
            failures.append("10 dB pad measured %.4f dB off" % worst)

        # The saved calibration stays in a folder of this run's own.
        folder = tempfile.TemporaryDirectory(prefix="ql2-session-")
        cal_file = os.path.join(folder.name, "session.cal").encode()
        expect("SaveCal", invoke(q, b"SaveCal", cal_file), "OK")
        expect("InitVar", invoke(q, b"InitVar"), "OK")
        expect("calibration after InitVar", invoke(q, b"GetInfo", b"CALTYPE"), "UnCal")
        expect("LoadCal", invoke(q, b"LoadCal", cal_file), "OK")
        expect("calibration after LoadCal", invoke(q, b"GetInfo", b"CALTYPE"), "12 Term")
        expect("Measure after LoadCal", invoke(q, b"Measure", b"S21"), "OK")
        worst = max(abs(s21_db(k) + 10.0) for k in range(1, 22, 5))
        if worst > 0.01:
            failures.append("after LoadCal the pad measured %.4f dB off" % worst)

        expect("DoP1dBCal", invoke(q, b"DoP1dBCal", b"0", b"20", b"1501.5"), "OK")
        p1db = invoke(q, b"DoP1dBMeas")
        try:
            if abs(float(p1db) - P1DB_EXPECTED) > 0.1:
                failures.append("P1dB %s, want %.2f" % (p1db, P1DB_EXPECTED))
        except ValueError:
            failures.append("DoP1dBMeas answered %r" % p1db)
    finally:
        lib.ql2_set_message_handler(HANDLER(), None)
    for u in unknown:
        failures.append("a prompt nobody could follow: " + u)


P1DB_EXPECTED = 10.0

if len(sys.argv) > 4:
    session(q, Bench(sys.argv[3], sys.argv[4]))
lib.ql2_destroy(q)

for f in failures:
    print(f, file=sys.stderr)
if not failures:
    print("ctypes client: all checks passed")
sys.exit(1 if failures else 0)
