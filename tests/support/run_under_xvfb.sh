#!/usr/bin/env bash
# Runs a command on a private X server: Xvfb with a 24-bit screen (1280x800 unless told) and GLX (Mesa's
# software renderer).
#   run_under_xvfb.sh [--screen WxHxD] <command> [arguments...]
# The display number is claimed through the server's lock file (/tmp/.X<n>-lock), which every test shares: a
# server started with -displayfd alone checks only its sockets, and inside a private network namespace its
# abstract socket is always free, so servers started at once all took display 0 and overwrote each other's
# compiled keymap; xvfb-run -a, which looks for a free lock file before it starts the server, loses the race
# when two start at once. A number already taken makes the server exit at once; the next one is tried. The
# numbers start far above those xvfb-run takes. The server ends with the command.
set -euo pipefail

screen=1280x800x24
if [ "${1:-}" = "--screen" ]; then
    screen=$2
    shift 2
fi

dir=$(mktemp -d)
server=
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT

first=$((1000 + RANDOM % 8000))
for attempt in $(seq 0 49); do
    candidate=$((first + attempt))
    rm -f "$dir/display"
    mkfifo "$dir/display"
    Xvfb ":$candidate" -displayfd 3 -screen 0 "$screen" -nolisten tcp +extension GLX \
        3>"$dir/display" 2>"$dir/xvfb.log" &
    server=$!
    # Xvfb writes the display number once it accepts connections; end of file means it did not start.
    if read -r number <"$dir/display" && [ -n "$number" ]; then
        DISPLAY=":$number" "$@"
        exit $?
    fi
    wait "$server" 2>/dev/null || true
    server=
    grep -q "already active" "$dir/xvfb.log" || break
done
echo "run_under_xvfb: Xvfb did not start:" >&2
cat "$dir/xvfb.log" >&2
exit 1
