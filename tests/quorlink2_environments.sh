#!/usr/bin/env bash
# The library's windows in the environments a client may give it, each run
# in a client process of its own: wherever no person can see a window, every
# call answers as unattended at once, and no environment ends the client.
#   - The headless C client (instrument calls, a prompt, four window
#     members) where no display can be reached or no one sees it: it must
#     check every answer and end with status 0, its prompt answered on
#     standard error.
#   - The window client behind a relay that takes a single connection to a
#     virtual X server: one connection is all the library may use, and the
#     window shown there must be closed by a key press, the client ending
#     with status 0 and printing nothing.
# Usage: quorlink2_environments.sh ZT_EMULATOR HEADLESS_CLIENT WINDOW_CLIENT XVFB
set -euo pipefail
headless=$2 window=$3 xvfb=$4
source "$(dirname "$0")/emulator_com3.sh"

xvfb_pid= relay_pid=
stop_servers() {
  [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  cleanup
}
trap stop_servers EXIT

# An X display number with no server, whatever runs on this machine: no
# socket of that number in the file system or the abstract name space.
n=87
while [ -e "/tmp/.X11-unix/X$n" ] || grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix; do n=$((n + 1)); done

# A virtual X server, and in front of it a relay that takes one connection
# on TCP (display 127.0.0.1:M) and refuses every later one.
mkfifo "$dir/xvfb-display"
"$xvfb" -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$dir/xvfb-display" 2>"$dir/xvfb.err" &
xvfb_pid=$!
read -r -t 30 xdisplay <"$dir/xvfb-display" || { echo "Xvfb did not start" >&2; cat "$dir/xvfb.err" >&2; exit 1; }
mkfifo "$dir/relay-display"
python3 - "/tmp/.X11-unix/X$xdisplay" >"$dir/relay-display" <<'EOF' &
import socket, sys, threading
listener = socket.socket()
for m in range(100, 200):
    try:
        listener.bind(("127.0.0.1", 6000 + m))
        break
    except OSError:
        pass
listener.listen(1)
print(m, flush=True)
sys.stdout.close()
client, _ = listener.accept()
listener.close()  # every later connection is refused
server = socket.socket(socket.AF_UNIX)
server.connect(sys.argv[1])
def pump(src, dst):
    try:
        while data := src.recv(65536):
            dst.sendall(data)
        dst.shutdown(socket.SHUT_WR)
    except OSError:
        pass
threading.Thread(target=pump, args=(server, client), daemon=True).start()
pump(client, server)
EOF
relay_pid=$!
read -r -t 30 relay <"$dir/relay-display" || { echo "the relay did not start" >&2; exit 1; }

mkdir -m 700 "$dir/runtime"
clean_env=(env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY -u QUORVIEW_UNATTENDED -u DISPLAY -u XDG_SESSION_TYPE
           XDG_RUNTIME_DIR="$dir/runtime" XAUTHORITY="$dir/no-xauthority")

failed=0
# Usage: expect_unattended NAME VAR=VALUE...
expect_unattended() {
  local name=$1 status=0
  shift
  timeout -k 5 60 "${clean_env[@]}" "$@" "$headless" 3 >"$dir/client.out" 2>"$dir/client.err" || status=$?
  if [ "$status" -ne 0 ] || ! grep -q "^information|" "$dir/client.err"; then
    echo "FAILED $name: status $status (124: still waiting after 60 s), output:" >&2
    cat "$dir/client.out" "$dir/client.err" >&2
    failed=$((failed + 1))
  else
    echo "ok $name"
  fi
}

expect_unattended "a display with no server" DISPLAY=":$n"
expect_unattended "no display named" XDG_SESSION_TYPE=x11
expect_unattended "XCB in upper case, no server" QT_QPA_PLATFORM=XCB DISPLAY=":$n"
expect_unattended "Wayland in mixed case, no compositor" QT_QPA_PLATFORM=Wayland
expect_unattended "offscreen" QT_QPA_PLATFORM=offscreen DISPLAY=":$xdisplay"
expect_unattended "xcb;offscreen, no server" "QT_QPA_PLATFORM=xcb;offscreen" DISPLAY=":$n"

# A relay passes bytes only, not the file descriptors of Qt's shared-memory
# images: those stay off.
name="a relay that takes one connection"
status=0
timeout -k 5 60 "${clean_env[@]}" DISPLAY="127.0.0.1:$relay" QT_XCB_NO_MITSHM=1 "$window" "$dir/outcome" >"$dir/client.out" 2>&1 || status=$?
outcome=$(cat "$dir/outcome" 2>/dev/null || true)
if [ "$status" -ne 0 ] || [ -s "$dir/client.out" ] || [ "$outcome" != closed ]; then
  echo "FAILED $name: status $status, outcome '$outcome', output:" >&2
  cat "$dir/client.out" >&2
  failed=$((failed + 1))
else
  echo "ok $name"
fi

[ "$failed" -eq 0 ] || { echo "$failed environments failed" >&2; exit 1; }
