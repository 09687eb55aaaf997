#!/usr/bin/env bash
# Runs the C client and the Python ctypes client of libQuorlink2.so against
# the stand-alone emulator on COM3; every other port number leads nowhere.
# Usage: quorlink2_clients.sh ZT_EMULATOR C_CLIENT PY_CLIENT LIBRARY
set -euo pipefail
c_client=$2 py_client=$3 library=$4
source "$(dirname "$0")/emulator_com3.sh"

"$c_client" 3
python3 "$py_client" "$library" 3 "$dir/in" "$dir/out"
