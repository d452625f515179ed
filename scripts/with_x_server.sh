#!/usr/bin/env bash
# Runs a command on the display there is or, without one, on an X server of its own (Xvfb with a
# 1920 x 1080 screen) that is stopped once the command has ended. Exits with the command's code.
#
# The server runs in a session of its own. Ctrl+C in a terminal sends SIGINT to the terminal's
# whole foreground process group: an X server in that group (as xvfb-run starts it) ends at once,
# and a program still drawing on it dies on the lost connection. Here the signal reaches the
# command alone, which ends on a display that is still there.
#
# SIGTERM, SIGINT and SIGHUP sent to this script alone (kill, timeout, a service manager) are
# passed on to the command, and the script waits for it to end before it stops the server: a
# shell that ran the command in the foreground would run no trap before the command's end, and
# one that died of the signal would stop the server under the running command.
#
# Only clients that hold the server's cookie may connect: it is made anew for each server and kept
# in an authority file of this run's own, readable by its owner only.
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 command [arguments]" >&2
    exit 2
fi
if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/mirn-x-server-XXXXXX")
xvfb=""
stop_server() {
    if [ -n "$xvfb" ]; then
        # SIGTERM: the server removes its lock file and socket as it ends.
        kill -TERM "$xvfb" 2> /dev/null || true
        wait "$xvfb" 2> /dev/null || true
    fi
    rm -rf "$folder"
}
trap stop_server EXIT

export XAUTHORITY="$folder/authority"
touch "$XAUTHORITY"
chmod 600 "$XAUTHORITY"
cookie=$(mcookie)
display=""
# The first free display number from 99 up, as xvfb-run takes it; another server may take the same
# number between the look and the start, so a server that ends at once is tried on the next one.
number=99
for _ in $(seq 10); do
    while [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; do number=$((number + 1)); done
    xauth add ":$number" MIT-MAGIC-COOKIE-1 "$cookie"
    rm -f "$folder/display"
    # -displayfd: the server writes its number there once it accepts connections.
    setsid Xvfb ":$number" -screen 0 1920x1080x24 -nolisten tcp -auth "$XAUTHORITY" -displayfd 3 \
        3> "$folder/display" > "$folder/xvfb.log" 2>&1 < /dev/null &
    xvfb=$!
    for _ in $(seq 200); do
        [ -s "$folder/display" ] && break
        kill -0 "$xvfb" 2> /dev/null || break
        sleep 0.05
    done
    if [ -s "$folder/display" ]; then
        display=":$number"
        break
    fi
    kill -TERM "$xvfb" 2> /dev/null || true
    wait "$xvfb" 2> /dev/null || true
    xvfb=""
    xauth remove ":$number"
    number=$((number + 1))
done
if [ -z "$display" ]; then
    echo "$0: Xvfb did not start:" >&2
    cat "$folder/xvfb.log" >&2
    exit 1
fi

# In the background, so that the traps run while the command does. Bash lets a background
# command of a script ignore SIGINT and SIGQUIT; the subshell gives them back their default
# action (one that this script was started with ignoring stays ignored). A signal that comes
# before the command's pid is known is passed on once it is.
command=""
pending=""
forwarded=0
forward() {
    forwarded=1
    if [ -n "$command" ]; then
        kill -"$1" "$command" 2> /dev/null || true
    else
        pending=$1
    fi
}
for signal in TERM INT HUP; do
    # shellcheck disable=SC2064 # the signal's name is fixed here, at the trap's making
    trap "forward $signal" "$signal"
done
( trap - INT QUIT; DISPLAY="$display" exec "$@" ) &
command=$!
[ -z "$pending" ] || forward "$pending"
# A trapped signal cuts the wait short (its status is then 128 + the signal's number, whatever
# the command does): wait again until a wait ends with no signal between, which gives the
# command's own status (bash keeps it for a wait that comes after the command was reaped).
while :; do
    forwarded=0
    rc=0
    wait "$command" || rc=$?
    [ "$forwarded" = 1 ] || break
done
exit "$rc"
