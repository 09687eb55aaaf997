#!/usr/bin/env bash
# The windows reach the main window only through the window registry below
# them: no library under the main window takes a symbol from it, and no source
# outside mainwindow/ includes one of its headers (test programs, which build
# the whole program, excepted).
# Usage: registry_layering.sh <source dir> <libqv_mainwindow.a> <lower library.a>...
set -uo pipefail
src=$1 top=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

defined_in() { nm -C --defined-only "$1" | awk 'NF >= 3 && $2 ~ /^[TtWwVvDdBbRru]$/ { $1 = ""; $2 = ""; sub(/^ +/, ""); print }' | sort -u; }
undefined_in() { nm -C --undefined-only "$1" | awk '$1 == "U" || $1 == "w" { $1 = ""; sub(/^ +/, ""); print }' | sort -u; }

defined_in "$top" > "$work/top"
for lib in "$@"; do
  defined_in "$lib" > "$work/own"
  taken=$(undefined_in "$lib" | comm -23 - "$work/own" | comm -12 - "$work/top")
  if [ -n "$taken" ]; then
    echo "$(basename "$lib") takes from $(basename "$top"):"
    echo "$taken" | sed 's/^/  /'
    status=1
  fi
done

includes=$(cd "$src" && grep -rl --include='*.cpp' --include='*.h' '#include "mainwindow/' \
             --exclude-dir=build --exclude-dir=mainwindow --exclude-dir=tests --exclude-dir=bench . |
           grep -v '_test\.cpp$' | sort)
if [ -n "$includes" ]; then
  echo "sources outside mainwindow/ that include its headers:"
  echo "$includes" | sed 's/^/  /'
  status=1
fi
exit $status
