#!/usr/bin/env bash
# Runs the headless C client against the stand-alone emulator on COM3 with a
# display that does not exist and no Qt platform named, so that the library
# has to find out for itself that no window can be shown.
# Usage: quorlink2_no_display.sh ZT_EMULATOR HEADLESS_CLIENT
set -euo pipefail
client=$2
source "$(dirname "$0")/emulator_com3.sh"

# An X display number with no server, whatever runs on this machine: no
# socket of that number in the file system or the abstract name space.
n=87
while [ -e "/tmp/.X11-unix/X$n" ] || grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix; do n=$((n + 1)); done

status=0
env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY -u QUORVIEW_UNATTENDED DISPLAY=":$n" XDG_SESSION_TYPE=x11 \
  "$client" 3 2>"$dir/stderr" || status=$?
cat "$dir/stderr" >&2
[ "$status" -eq 0 ] || { echo "client ended with status $status" >&2; exit 1; }
# The prompt went to standard error as an unattended answer.
grep -q "^information|" "$dir/stderr" || { echo "no unattended prompt on standard error" >&2; exit 1; }
