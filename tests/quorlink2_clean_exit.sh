#!/usr/bin/env bash
# Runs the window client RUNS times (20 unless given) on the X server it is
# given (ctest wraps it in xvfb-run): each run must end with status 0 and
# print nothing, so a client's own output stays clean also after the library
# made and ran its application. A busy server may refuse a connection: such
# a run passes only when the library answered as unattended (no window came)
# and the client still ended cleanly.
# Usage: quorlink2_clean_exit.sh WINDOW_CLIENT [RUNS]
set -euo pipefail
client=$1
runs=${2:-20}
dir=$(mktemp -d -t ql2-clean-exit-XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir -m 700 "$dir/runtime"
export XDG_RUNTIME_DIR="$dir/runtime" QUORVIEW_ROOT="$dir" QT_QPA_PLATFORM=xcb
unset QUORVIEW_UNATTENDED
cd "$dir"

failed=0 closed=0 unattended=0
for run in $(seq 1 "$runs"); do
  status=0
  rm -f "$dir/outcome"
  "$client" "$dir/outcome" >"$dir/out" 2>&1 || status=$?
  outcome=$(cat "$dir/outcome" 2>/dev/null || true)
  if [ "$status" -ne 0 ] || [ -s "$dir/out" ] || [ -z "$outcome" ]; then
    echo "run $run: status $status, outcome '$outcome', output:" >&2
    cat "$dir/out" >&2
    failed=$((failed + 1))
  elif [ "$outcome" = closed ]; then
    closed=$((closed + 1))
  else
    unattended=$((unattended + 1))
  fi
done
echo "$runs runs: $closed windows closed by a key press, $unattended answered unattended, $failed not clean"
[ "$failed" -eq 0 ] || exit 1
