#!/usr/bin/env bash
# One run of the window client under valgrind's memcheck on the X server it
# is given (ctest wraps it in xvfb-run): the library's application, windows
# and the plugin objects Qt made on its GUI thread must be gone before the
# process's exit handlers run, so that no exit handler reads, writes or frees
# memory already freed. Such a fault crashes only a few runs in a hundred;
# memcheck sees it in every one.
# Usage: quorlink2_teardown_memcheck.sh WINDOW_CLIENT VALGRIND
set -euo pipefail
client=$1 valgrind=$2
dir=$(mktemp -d -t ql2-memcheck-XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir -m 700 "$dir/runtime"
export XDG_RUNTIME_DIR="$dir/runtime" QUORVIEW_ROOT="$dir" QT_QPA_PLATFORM=xcb
unset QUORVIEW_UNATTENDED
cd "$dir"

status=0
"$valgrind" --error-limit=no --num-callers=30 --log-file="$dir/memcheck" "$client" "$dir/outcome" >"$dir/out" 2>&1 ||
  status=$?
outcome=$(cat "$dir/outcome" 2>/dev/null || true)
if [ "$status" -ne 0 ] || [ "$outcome" != closed ] || grep -Eq "Invalid (read|write|free)|Mismatched free" "$dir/memcheck"; then
  echo "status $status, outcome '$outcome'; client output:" >&2
  cat "$dir/out" >&2
  cat "$dir/memcheck" >&2
  exit 1
fi
