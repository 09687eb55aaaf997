# Sourced by the client scripts: starts the stand-alone emulator ($1) on COM3
# in a fresh folder $dir, which becomes the current folder and the data root;
# every other port number leads nowhere. Stops the emulator and removes the
# folder when the script ends, also when it fails.
emulator=$1
dir=$(mktemp -d -t ql2-clients-XXXXXX)
emu_pid=
cleanup() {
  exec 3>&- 4<&- || true
  [ -n "$emu_pid" ] && wait "$emu_pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
# Qt keeps its runtime folder here too, not in the machine's temporary folder.
mkdir -m 700 "$dir/qt-runtime"
export XDG_RUNTIME_DIR="$dir/qt-runtime"

mkfifo "$dir/in" "$dir/out"
"$emulator" --link "$dir/com3" --control none --pacing off --exit-on-eof <"$dir/in" >"$dir/out" 2>&1 &
emu_pid=$!
exec 3>"$dir/in"   # the emulator runs until this end closes
exec 4<"$dir/out"
# The first output line is the terminal's path: the link exists from then on.
read -r -t 20 tty <&4
[ -e "$dir/com3" ] || { echo "emulator did not start ($tty)" >&2; exit 1; }

for n in $(seq 1 16); do export "QUORVIEW_COM$n=/nonexistent/ql2-com$n"; done
export QUORVIEW_COM3="$dir/com3"
export QUORVIEW_ROOT="$dir"

# Whatever the clients write, by full or relative name, stays in the run's
# own folder.
cd "$dir"
