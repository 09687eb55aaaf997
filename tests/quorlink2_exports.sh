#!/usr/bin/env bash
# The shared library offers the C interface and the class, and carries none
# of the program's windows: no main window, no window registry. (Its own
# windows are Qt widgets, so the widget library is needed.)
set -euo pipefail
lib=$1
symbols=$(nm -D --defined-only "$lib")
status=0
for f in ql2_create ql2_destroy ql2_free ql2_invoke ql2_dispid ql2_error_number ql2_error_text \
         ql2_set_message_handler ql2_DLLVer ql2_FND ql2_GetInfo ql2_SetFreqPlan ql2_SetEnhance ql2_SetSysZo; do
  grep -qw "$f" <<<"$symbols" || { echo "missing export $f" >&2; status=1; }
done
[ "$(grep -c ' T ql2_' <<<"$symbols")" -ge 38 ] || { echo "fewer than 38 member functions" >&2; status=1; }
if nm -DC "$lib" | grep -Eq 'qv::(Form1|Forms)\b'; then echo "program window symbol in $lib" >&2; status=1; fi
if nm -C "$lib" 2>/dev/null | grep -Eq 'qv::(Form1|Forms)::'; then echo "program window code in $lib" >&2; status=1; fi
exit $status
