/*
 * Exposes the Quorlink_02 object to C callers. Each exported function wraps one member call in
 * Call, which checks the object and its thread, runs the member inside a try block, copies the
 * answer into a malloc'd text and turns every exception into an error number and text. The last
 * error lives in a thread-local record that is reset at the start of every call, so
 * ql2_error_number and ql2_error_text report only the calling thread's most recent call. Arguments
 * arrive as ql2_variant structs that FromC turns into Variants, and by-reference arguments go back
 * through ToC after the member returns. ql2_invoke follows the same path after a member lookup,
 * and it checks the argument count against the member's parameter list before it reads the
 * caller's array.
 */
#include "automation/quorlink2_c.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "automation/context.h"
#include "automation/quorlink2.h"

using quorlink2::AutomationError;
using quorlink2::ErrorText;
using quorlink2::Variant;

// The opaque handle that C callers hold; it owns the Quorlink_02 by value, so the delete in
// ql2_destroy ends the member object as well.
struct ql2_object {
  Quorlink_02 impl;
};

namespace {

// Number and text of the last failure; zero and an empty text mean the last call succeeded.
struct LastError {
  int number = 0;
  std::string text;
};

// One record per thread, so a failure on one thread never shows up in another thread's
// ql2_error_number; ql2_error_text returns a pointer into this string, which stays valid until the
// next call on the same thread resets or overwrites it.
LastError& Last() {
  thread_local LastError e;
  return e;
}

// Records the failure and returns its number, so callers can write return Fail(...) and pass the
// same number straight back to the C caller.
int Fail(int number, const std::string& text) {
  Last().number = number;
  Last().text = text;
  return number;
}

// A call from a thread other than the object's own would race that thread
// on the object's context: it is refused before anything is read or run.
int RefuseOtherThread() {
  return Fail(quorlink2::kWrongThread, ErrorText(quorlink2::kWrongThread));
}

// A null C string becomes an empty text and is never dereferenced.
std::string Text(const char* s) { return s ? s : ""; }

// Allocates with malloc so that the std::free in ql2_free releases it; a failed allocation is
// thrown as bad_alloc, which Call reports as out of memory with *result still null.
char* Copy(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

// Converts one caller variant by its type tag and reads only the field that tag names; a tag
// outside the listed ones is a type mismatch.
Variant FromC(const ql2_variant& v) {
  switch (v.type) {
    case QL2_INTEGER:
      // The caller's int may hold more than a 16-bit integer can.
      if (v.integer < INT16_MIN || v.integer > INT16_MAX)
        throw AutomationError(quorlink2::kOverflow, ErrorText(quorlink2::kOverflow));
      return Variant(static_cast<std::int16_t>(v.integer));
    case QL2_LONG: return Variant(static_cast<std::int32_t>(v.integer));
    // SINGLE narrows the double to float, so a value such as 0.1 reaches the member as the nearest
    // float, not exactly 0.1.
    case QL2_SINGLE: return Variant(static_cast<float>(v.number));
    case QL2_DOUBLE: return Variant(v.number);
    case QL2_TEXT: return Variant(Text(v.text));
    // Any nonzero integer counts as true, which matches ql2_boolean storing true as -1.
    case QL2_BOOLEAN: return Variant(v.integer != 0);
    case QL2_EMPTY: return Variant();
    default: break;
  }
  throw AutomationError(quorlink2::kTypeMismatch, ErrorText(quorlink2::kTypeMismatch));
}

// A by-reference argument back to the caller. A text the member left alone
// keeps the caller's own pointer.
void ToC(const Variant& v, ql2_variant& out) {
  // Each non-text case overwrites the whole caller struct, so its text pointer becomes null and
  // its type tag can change; for example, an INTEGER argument that the member turned into a Double
  // comes back tagged QL2_DOUBLE.
  switch (v.type()) {
    case Variant::Type::Text: return;
    case Variant::Type::Empty: out = ql2_empty(); return;
    case Variant::Type::Boolean: out = ql2_boolean(v.ToBool()); return;
    case Variant::Type::Integer: out = ql2_integer(v.ToInteger()); return;
    // A Long is read back through the double accessor and truncated to int.
    case Variant::Type::Long: out = ql2_long(static_cast<int>(v.ToDouble())); return;
    case Variant::Type::Single: out = ql2_single(v.ToSingle()); return;
    case Variant::Type::Double: out = ql2_double(v.ToDouble()); return;
  }
}

// Rejects a null by-reference pointer as a type mismatch before it is dereferenced.
template <typename P>
P* Ref(P* p) {
  if (!p) throw AutomationError(quorlink2::kTypeMismatch, ErrorText(quorlink2::kTypeMismatch));
  return p;
}

// Runs one call: the answer into *result, every failure into the error
// number and text; nothing is thrown past this point.
template <typename F>
int Call(ql2_object* object, char** result, F&& f) {
  // Cleared first, so every failure path, including the early returns, leaves *result null.
  if (result) *result = nullptr;
  // Reset before the checks, so a successful call reports 0 and an empty text.
  Last() = {};
  // A null object fails here and never reaches the member.
  if (!object) return Fail(91, "Object variable or With block variable not set");
  // Checked before f runs, so no argument is converted and nothing runs on a foreign thread.
  if (!object->impl.OnItsThread()) return RefuseOtherThread();
  try {
    // f converts the arguments and calls the member; a conversion failure is thrown from inside it
    // and caught below like any member failure.
    std::string answer = f(object->impl);
    // The answer is copied only when the caller gave a result pointer; with a null pointer the
    // member still runs and its answer is dropped.
    if (result) *result = Copy(answer);
    return 0;
  } catch (const AutomationError& e) {
    // An AutomationError keeps its own number and text; any other std exception becomes the
    // internal error, with its message appended after a colon.
    return Fail(e.number(), e.what());
  } catch (const std::bad_alloc&) {
    return Fail(7, "Out of memory");
  } catch (const std::exception& e) {
    return Fail(quorlink2::kInternalError, ErrorText(quorlink2::kInternalError) + ": " + e.what());
  } catch (...) {
    return Fail(quorlink2::kInternalError, ErrorText(quorlink2::kInternalError));
  }
}

}  // namespace

extern "C" {

// Each builder fills only the field its tag names and leaves the rest zero or null, which matches
// what FromC reads.
ql2_variant ql2_empty(void) { return ql2_variant{QL2_EMPTY, 0, 0, nullptr}; }
ql2_variant ql2_integer(short v) { return ql2_variant{QL2_INTEGER, v, 0, nullptr}; }
ql2_variant ql2_long(int v) { return ql2_variant{QL2_LONG, v, 0, nullptr}; }
ql2_variant ql2_single(float v) { return ql2_variant{QL2_SINGLE, 0, v, nullptr}; }
ql2_variant ql2_double(double v) { return ql2_variant{QL2_DOUBLE, 0, v, nullptr}; }
ql2_variant ql2_text(const char* v) { return ql2_variant{QL2_TEXT, 0, 0, v}; }
// True is stored as -1, and any nonzero input counts as true.
ql2_variant ql2_boolean(int v) { return ql2_variant{QL2_BOOLEAN, v ? -1 : 0, 0, nullptr}; }

// Returns null only when new throws; the error record then holds the out-of-memory failure.
ql2_object* ql2_create(void) {
  Last() = {};
  try {
    return new ql2_object;
  } catch (...) {
    Fail(7, "Out of memory");
    return nullptr;
  }
}

// From another thread while the object's own still runs, destroying it
// could free it under a call on its own thread: refused, and the object
// stays. Once its thread has ended, nothing can be running on it.
void ql2_destroy(ql2_object* object) {
  Last() = {};
  if (object && !object->impl.OnItsThread() && !object->impl.ItsThreadEnded()) {
    RefuseOtherThread();
    return;
  }
  // A null object also reaches this point, and delete of null does nothing.
  delete object;
}

// Pairs with the malloc in Copy; std::free accepts null.
void ql2_free(char* text) { std::free(text); }

void ql2_set_point_yield(ql2_object* object, ql2_point_yield yield, void* user) {
  Last() = {};
  // A null object returns with the error record cleared and no failure recorded.
  if (!object) return;
  if (!object->impl.OnItsThread()) {
    RefuseOtherThread();
    return;
  }
  // The lambda captures yield and user by value; a null yield clears any earlier handler instead
  // of installing a wrapper around null.
  if (yield) object->impl.context().pointYield = [yield, user] { yield(user); };
  else object->impl.context().pointYield = nullptr;
}

// Both readers leave the thread's record untouched, so they report the call made just before on
// this thread.
int ql2_error_number(void) { return Last().number; }
const char* ql2_error_text(void) { return Last().text.c_str(); }

// The lookup needs no object and no thread check; a null name or an unknown member gives -1.
long ql2_dispid(const char* name) {
  const quorlink2::MemberInfo* m = name ? quorlink2::FindMember(std::string_view(name)) : nullptr;
  return m ? quorlink2::DispatchId(m->slot) : -1;
}

int ql2_invoke(ql2_object* object, const char* name, long dispid, ql2_variant* args, int nargs, char** result) {
  return Call(object, result, [&](Quorlink_02& o) {
    // A non-null name takes precedence, and dispid is then ignored.
    const quorlink2::MemberInfo* m =
        name ? quorlink2::FindMember(std::string_view(name)) : quorlink2::FindMember(dispid);
    if (!m) throw AutomationError(quorlink2::kNoSuchMember, ErrorText(quorlink2::kNoSuchMember));
    // The count is checked against the member before the caller's array is
    // read: a wrong count must not read past its end.
    if (nargs < 0 || static_cast<std::size_t>(nargs) != m->params.size() || (nargs > 0 && !args))
      throw AutomationError(quorlink2::kWrongArgumentCount, ErrorText(quorlink2::kWrongArgumentCount));
    std::vector<Variant> v;
    // Arguments are converted in order; a failure at argument k stops before the member runs, so
    // every caller argument stays untouched.
    for (int k = 0; k < nargs; ++k) v.push_back(FromC(args[k]));
    // The member may change entries of v in place; those changes are what the loop below writes
    // back.
    std::string r = quorlink2::Invoke(o, *m, v);
    // Only what the member takes by reference goes back: an argument passed
    // by value is the caller's own.
    for (int k = 0; k < nargs; ++k) {
      const quorlink2::Param p = m->params[static_cast<size_t>(k)];
      // Any other parameter kind is skipped, so a by-value argument keeps its original struct even
      // if its entry in v changed.
      if (p == quorlink2::Param::VarByRef || p == quorlink2::Param::DoubleByRef) ToC(v[static_cast<size_t>(k)], args[k]);
    }
    return r;
  });
}

int ql2_DLLVer(ql2_object* object, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.DLLVer(); });
}

int ql2_FND(ql2_object* object, char** result) {
  // The numeric answer is sent as decimal digits; for example, 3 becomes "3".
  return Call(object, result, [&](Quorlink_02& o) { return std::to_string(o.FND()); });
}

int ql2_InsDiag(ql2_object* object, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.InsDiag(); });
}

int ql2_ResetErr(ql2_object* object, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.ResetErr(); });
}

int ql2_InitVar(ql2_object* object, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.InitVar(); });
}

int ql2_SelectKit(ql2_object* object, const char* FileName, short port, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.SelectKit(Text(FileName), port); });
}

int ql2_SelectSigGen(ql2_object* object, char** result) {
  return Call(object, result, [&](Quorlink_02& o) {
    // Members without an answer still produce a malloc'd empty text, which the caller must free.
    o.SelectSigGen();
    return std::string();
  });
}

int ql2_SetSigGen(ql2_object* object, ql2_variant Freq, ql2_variant P, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.SetSigGen(FromC(Freq), FromC(P)); });
}

int ql2_SetKit(ql2_object* object, const char* name, const char* Ksex, ql2_variant Koff, ql2_variant CF0, ql2_variant CF1, ql2_variant CF2, ql2_variant CF3, short port, const char* MData, const char* FileName, const char* TData, const char* FileName2, char** result) {
  // C++ leaves the evaluation order of these arguments unspecified, so when several variants fail
  // to convert, which failure gets reported is not fixed.
  return Call(object, result, [&](Quorlink_02& o) { return o.SetKit(Text(name), Text(Ksex), FromC(Koff), FromC(CF0), FromC(CF1), FromC(CF2), FromC(CF3), port, Text(MData), Text(FileName), Text(TData), Text(FileName2)); });
}

int ql2_SelectCal(ql2_object* object, const char* FileName, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.SelectCal(Text(FileName)); });
}

int ql2_SetFreqPlan(ql2_object* object, ql2_variant Fstart, ql2_variant Fstep, ql2_variant i, ql2_variant P, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.SetFreqPlan(FromC(Fstart), FromC(Fstep), FromC(i), FromC(P)); });
}

int ql2_GetInfo(ql2_object* object, const char* para, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.GetInfo(Text(para)); });
}

int ql2_SetEnhance(ql2_object* object, ql2_variant para, ql2_variant k, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.SetEnhance(FromC(para), FromC(k)); });
}

int ql2_GetData(ql2_object* object, ql2_variant para, ql2_variant MeasType, ql2_variant Pnt, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.GetData(FromC(para), FromC(MeasType), FromC(Pnt)); });
}

int ql2_GetMem(ql2_object* object, ql2_variant para, ql2_variant MeasType, ql2_variant Pnt, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.GetMem(FromC(para), FromC(MeasType), FromC(Pnt)); });
}

int ql2_FndPt(ql2_object* object, ql2_variant Freq, ql2_variant para, ql2_variant MeasType, ql2_variant Func, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.FndPt(FromC(Freq), FromC(para), FromC(MeasType), FromC(Func)); });
}

int ql2_AppMemMath(ql2_object* object, ql2_variant para, ql2_variant Func, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.AppMemMath(FromC(para), FromC(Func)); });
}

int ql2_SaveToMem(ql2_object* object, ql2_variant para, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.SaveToMem(FromC(para)); });
}

int ql2_Measure(ql2_object* object, ql2_variant para, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.Measure(FromC(para)); });
}

int ql2_SaveCal(ql2_object* object, ql2_variant FileName, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.SaveCal(FromC(FileName)); });
}

int ql2_LoadCal(ql2_object* object, ql2_variant FileName, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.LoadCal(FromC(FileName)); });
}

int ql2_MeasCal(ql2_object* object, const char* CalType, const char* Standard, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.MeasCal(Text(CalType), Text(Standard)); });
}

int ql2_AppCal(ql2_object* object, const char* CalType, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.AppCal(Text(CalType)); });
}

int ql2_SelectP1dB(ql2_object* object, char** result) {
  return Call(object, result, [&](Quorlink_02& o) {
    o.SelectP1dB();
    return std::string();
  });
}

int ql2_SelectAMPM(ql2_object* object, char** result) {
  return Call(object, result, [&](Quorlink_02& o) {
    o.SelectAMPM();
    return std::string();
  });
}

int ql2_SelectSaveMeas(ql2_object* object, char** result) {
  return Call(object, result, [&](Quorlink_02& o) {
    o.SelectSaveMeas();
    return std::string();
  });
}

int ql2_SaveKit(ql2_object* object, ql2_variant FileName, short port, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.SaveKit(FromC(FileName), port); });
}

int ql2_SetRef(ql2_object* object, ql2_variant para, ql2_variant k, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.SetRef(FromC(para), FromC(k)); });
}

int ql2_DoP1dBCal(ql2_object* object, ql2_variant Loss1, ql2_variant Loss2, ql2_variant Ftest, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.DoP1dBCal(FromC(Loss1), FromC(Loss2), FromC(Ftest)); });
}

int ql2_DoP1dBMeas(ql2_object* object, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.DoP1dBMeas(); });
}

int ql2_DoAMPMCal(ql2_object* object, ql2_variant Loss1, ql2_variant Loss2, ql2_variant Ftest, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.DoAMPMCal(FromC(Loss1), FromC(Loss2), FromC(Ftest)); });
}

int ql2_DoAMPMMeas(ql2_object* object, ql2_variant Ptest, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.DoAMPMMeas(FromC(Ptest)); });
}

int ql2_SetRXQ(ql2_object* object, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.SetRXQ(); });
}

int ql2_QueryRXCal(ql2_object* object, short i, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.QueryRXCal(i); });
}

int ql2_SetLimits(ql2_object* object, short Segment, const char* para, ql2_variant FreqLow, ql2_variant FreqHigh, ql2_variant min, ql2_variant max, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.SetLimits(Segment, Text(para), FromC(FreqLow), FromC(FreqHigh), FromC(min), FromC(max)); });
}

int ql2_ZConversion(ql2_object* object, ql2_variant ZoOld, ql2_variant ZoNew, ql2_variant A11R, ql2_variant* A11I, ql2_variant* A21R, ql2_variant* A21I, ql2_variant* A12R, double* A12I, double* A22R, double* A22I, char** result) {
  return Call(object, result, [&](Quorlink_02& o) {
    // The four variant references are converted into locals before the member runs, so a null
    // pointer or a bad type in any of them fails before anything is computed.
    Variant vA11I = FromC(*Ref(A11I));
    Variant vA21R = FromC(*Ref(A21R));
    Variant vA21I = FromC(*Ref(A21I));
    Variant vA12R = FromC(*Ref(A12R));
    // The three double pointers are dereferenced only after Ref has checked each one for null.
    std::string r = o.ZConversion(FromC(ZoOld), FromC(ZoNew), FromC(A11R), vA11I, vA21R, vA21I, vA12R, *Ref(A12I), *Ref(A22R), *Ref(A22I));
    // Written back only after the member returns normally; if it throws, the caller's variants
    // keep their original values.
    ToC(vA11I, *A11I);
    ToC(vA21R, *A21R);
    ToC(vA21I, *A21I);
    ToC(vA12R, *A12R);
    return r;
  });
}

int ql2_TestLimits(ql2_object* object, const char* para, ql2_variant FreqLow, ql2_variant FreqHigh, ql2_variant MeasType, char** result) {
  return Call(object, result, [&](Quorlink_02& o) { return o.TestLimits(Text(para), FromC(FreqLow), FromC(FreqHigh), FromC(MeasType)); });
}

int ql2_SetSysZo(ql2_object* object, short SysZo, ql2_variant ExMatch, char** result) {
  // SysZo passes through as a short; only ExMatch goes through variant conversion.
  return Call(object, result, [&](Quorlink_02& o) { return o.SetSysZo(SysZo, FromC(ExMatch)); });
}
}  // extern "C"
