#!/usr/bin/env bash
# Runs the window client 20 times on the X server it is given (ctest wraps it
# in xvfb-run): each run must end with status 0 and print nothing, so a
# client's own output stays clean also after the library made and ran its
# application.
# Usage: quorlink2_clean_exit.sh WINDOW_CLIENT
set -euo pipefail
client=$1
dir=$(mktemp -d -t ql2-clean-exit-XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir -m 700 "$dir/runtime"
export XDG_RUNTIME_DIR="$dir/runtime" QUORVIEW_ROOT="$dir" QT_QPA_PLATFORM=xcb
unset QUORVIEW_UNATTENDED
cd "$dir"

failed=0
for run in $(seq 1 20); do
  status=0
  "$client" >"$dir/out" 2>&1 || status=$?
  if [ "$status" -ne 0 ] || [ -s "$dir/out" ]; then
    echo "run $run: status $status, output:" >&2
    cat "$dir/out" >&2
    failed=$((failed + 1))
  fi
done
[ "$failed" -eq 0 ] || { echo "$failed of 20 runs were not clean" >&2; exit 1; }
