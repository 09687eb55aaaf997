/* The automation library for C and for any language that can call C
 * (Python through ctypes, ...).
 *
 * Create an object with ql2_create, call its members with ql2_<Member>, and
 * free it with ql2_destroy. Objects created on one thread share that thread's
 * library state; call an object only on the thread that created it. A call
 * from any other thread (a member function, ql2_invoke, ql2_set_point_yield)
 * runs nothing and fails with error 99, "Object called from a thread other
 * than the one that created it". ql2_destroy from another thread is refused
 * the same way while the creating thread runs (the object stays, to be
 * destroyed on its own thread); once that thread has ended, any thread may
 * destroy it. ql2_destroy and ql2_set_point_yield return nothing; like every
 * call, they leave 99 for ql2_error_number when refused, else 0.
 *
 * Every member function returns 0 on success and stores the member's answer
 * in *result as a text the caller frees with ql2_free ("OK", "Error", a value;
 * FND's port number as digits; an empty text for the members without an
 * answer). A failed call (an argument that cannot be converted, an index out
 * of range) returns the automation error number instead, sets *result to
 * NULL, and leaves number and text for ql2_error_number / ql2_error_text.
 * Nothing else ever leaves the library: no C++ exception crosses this
 * interface. Texts are bytes, passed unchanged.
 *
 * Late binding: ql2_dispid gives a member's dispatch number, ql2_invoke calls
 * a member by name or by dispatch number with an array of variants.
 */
#ifndef QUORLINK2_C_H
#define QUORLINK2_C_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QUORLINK2_BUILDING)
#define QL2_API __attribute__((visibility("default")))
#else
#define QL2_API
#endif

typedef struct ql2_object ql2_object;

/* Variant types (the automation type numbers). */
enum {
  QL2_EMPTY = 0,
  QL2_INTEGER = 2, /* 16-bit integer, in `integer` */
  QL2_LONG = 3,    /* 32-bit integer, in `integer` */
  QL2_SINGLE = 4,  /* in `number`, held in single precision */
  QL2_DOUBLE = 5,  /* in `number` */
  QL2_TEXT = 8,    /* in `text`, NUL-terminated, owned by the caller */
  QL2_BOOLEAN = 11 /* in `integer`: 0 false, anything else true */
};

typedef struct ql2_variant {
  int type;
  int integer;
  double number;
  const char* text;
} ql2_variant;

QL2_API ql2_variant ql2_empty(void);
QL2_API ql2_variant ql2_integer(short v);
QL2_API ql2_variant ql2_long(int v);
QL2_API ql2_variant ql2_single(float v);
QL2_API ql2_variant ql2_double(double v);
QL2_API ql2_variant ql2_text(const char* v);
QL2_API ql2_variant ql2_boolean(int v);

/* NULL only when memory is exhausted. */
QL2_API ql2_object* ql2_create(void);
QL2_API void ql2_destroy(ql2_object* object);
/* Frees a result text; NULL is allowed. */
QL2_API void ql2_free(char* text);

/* Number and text of the last call's failure on this thread (0 and "" after
 * a call that succeeded). The text stays valid until the next call. */
QL2_API int ql2_error_number(void);
QL2_API const char* ql2_error_text(void);

/* Dispatch number of a member (letter case ignored); -1 when there is none. */
QL2_API long ql2_dispid(const char* name);
/* Calls a member by `name` or, when name is NULL, by dispatch number. The
 * arguments are in the member's order; by-reference arguments receive their
 * new values (numbers). An unknown member is refused with error 438, a wrong
 * argument count with 450. */
QL2_API int ql2_invoke(ql2_object* object, const char* name, long dispid, ql2_variant* args, int nargs,
                       char** result);

/* The operator interface: a handler that answers the library's message boxes
 * (scripted clients, tests). `style` is "critical", "exclamation",
 * "information", "question" or "none"; `buttons` "OK", "OKCancel",
 * "YesNo", ...; the handler returns 1 OK, 2 Cancel, 3 Abort, 4 Retry,
 * 5 Ignore, 6 Yes, 7 No, or 0 for the usual unattended answer. File dialogs
 * are not the handler's: they appear on the screen as without one. NULL
 * removes the handler; without one, the message boxes appear on the screen
 * and wait for the person there, or, with QUORVIEW_UNATTENDED=1 or no
 * display, go to standard error as "style|title|text" and are answered
 * unattended. One handler serves the whole process. It is called on the
 * thread that shows the message: the calling thread for a member's own
 * message, but the GUI thread for a message of a library window that is up
 * (the client's own GUI thread, or the one the library keeps when it made
 * the application), while the thread that called the window member waits
 * for the window to close. A handler that waits for that calling thread, or
 * needs to run on it, therefore waits for ever.
 *
 * Windows need a display the library can open: one named by QT_QPA_PLATFORM,
 * or a Wayland (WAYLAND_DISPLAY) or X (DISPLAY) server that answers. Without
 * one, window members end as if Exit were pressed and messages are answered
 * unattended, as with QUORVIEW_UNATTENDED=1. The GUI thread the library
 * keeps ends when the process exits, before the process's own clean-up. */
typedef int (*ql2_message_handler)(void* user, const char* style, const char* title, const char* text,
                                   const char* buttons);
QL2_API void ql2_set_message_handler(ql2_message_handler handler, void* user);

/* Called after every decoded point of the S21, S11+S21 and full two-port
 * sweeps, so a client can keep its own window messages flowing during a long
 * decode; a Measure arriving from it answers "". It serves every object of
 * the calling thread. NULL removes it; without one the Qt event loop runs
 * there when the calling thread has one. */
typedef void (*ql2_point_yield)(void* user);
QL2_API void ql2_set_point_yield(ql2_object* object, ql2_point_yield yield, void* user);

/* One function per member, in slot order. */
QL2_API int ql2_DLLVer(ql2_object* object, char** result);
QL2_API int ql2_FND(ql2_object* object, char** result);
QL2_API int ql2_InsDiag(ql2_object* object, char** result);
QL2_API int ql2_ResetErr(ql2_object* object, char** result);
QL2_API int ql2_InitVar(ql2_object* object, char** result);
QL2_API int ql2_SelectKit(ql2_object* object, const char* FileName, short port, char** result);
QL2_API int ql2_SelectSigGen(ql2_object* object, char** result);
QL2_API int ql2_SetSigGen(ql2_object* object, ql2_variant Freq, ql2_variant P, char** result);
QL2_API int ql2_SetKit(ql2_object* object, const char* name, const char* Ksex, ql2_variant Koff, ql2_variant CF0, ql2_variant CF1, ql2_variant CF2, ql2_variant CF3, short port, const char* MData, const char* FileName, const char* TData, const char* FileName2, char** result);
QL2_API int ql2_SelectCal(ql2_object* object, const char* FileName, char** result);
QL2_API int ql2_SetFreqPlan(ql2_object* object, ql2_variant Fstart, ql2_variant Fstep, ql2_variant i, ql2_variant P, char** result);
QL2_API int ql2_GetInfo(ql2_object* object, const char* para, char** result);
QL2_API int ql2_SetEnhance(ql2_object* object, ql2_variant para, ql2_variant k, char** result);
QL2_API int ql2_GetData(ql2_object* object, ql2_variant para, ql2_variant MeasType, ql2_variant Pnt, char** result);
QL2_API int ql2_GetMem(ql2_object* object, ql2_variant para, ql2_variant MeasType, ql2_variant Pnt, char** result);
QL2_API int ql2_FndPt(ql2_object* object, ql2_variant Freq, ql2_variant para, ql2_variant MeasType, ql2_variant Func, char** result);
QL2_API int ql2_AppMemMath(ql2_object* object, ql2_variant para, ql2_variant Func, char** result);
QL2_API int ql2_SaveToMem(ql2_object* object, ql2_variant para, char** result);
QL2_API int ql2_Measure(ql2_object* object, ql2_variant para, char** result);
QL2_API int ql2_SaveCal(ql2_object* object, ql2_variant FileName, char** result);
QL2_API int ql2_LoadCal(ql2_object* object, ql2_variant FileName, char** result);
QL2_API int ql2_MeasCal(ql2_object* object, const char* CalType, const char* Standard, char** result);
QL2_API int ql2_AppCal(ql2_object* object, const char* CalType, char** result);
QL2_API int ql2_SelectP1dB(ql2_object* object, char** result);
QL2_API int ql2_SelectAMPM(ql2_object* object, char** result);
QL2_API int ql2_SelectSaveMeas(ql2_object* object, char** result);
QL2_API int ql2_SaveKit(ql2_object* object, ql2_variant FileName, short port, char** result);
QL2_API int ql2_SetRef(ql2_object* object, ql2_variant para, ql2_variant k, char** result);
QL2_API int ql2_DoP1dBCal(ql2_object* object, ql2_variant Loss1, ql2_variant Loss2, ql2_variant Ftest, char** result);
QL2_API int ql2_DoP1dBMeas(ql2_object* object, char** result);
QL2_API int ql2_DoAMPMCal(ql2_object* object, ql2_variant Loss1, ql2_variant Loss2, ql2_variant Ftest, char** result);
QL2_API int ql2_DoAMPMMeas(ql2_object* object, ql2_variant Ptest, char** result);
QL2_API int ql2_SetRXQ(ql2_object* object, char** result);
QL2_API int ql2_QueryRXCal(ql2_object* object, short i, char** result);
QL2_API int ql2_SetLimits(ql2_object* object, short Segment, const char* para, ql2_variant FreqLow, ql2_variant FreqHigh, ql2_variant min, ql2_variant max, char** result);
QL2_API int ql2_ZConversion(ql2_object* object, ql2_variant ZoOld, ql2_variant ZoNew, ql2_variant A11R, ql2_variant* A11I, ql2_variant* A21R, ql2_variant* A21I, ql2_variant* A12R, double* A12I, double* A22R, double* A22I, char** result);
QL2_API int ql2_TestLimits(ql2_object* object, const char* para, ql2_variant FreqLow, ql2_variant FreqHigh, ql2_variant MeasType, char** result);
QL2_API int ql2_SetSysZo(ql2_object* object, short SysZo, ql2_variant ExMatch, char** result);
#ifdef __cplusplus
}
#endif

#endif
