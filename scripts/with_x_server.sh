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
#
# Whatever ends this script, SIGKILL of its process group included, ends its server within a
# moment and removes its folder: the server's parent is a keeper in the server's session that
# holds the read end of a pipe whose only writer is this script. The pipe's end (the kernel
# closes it with the script) makes the keeper stop the server and remove the folder. A folder
# whose keeper is gone too is removed by the next run.
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 command [arguments]" >&2
    exit 2
fi
if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi

# The folders of earlier runs whose keeper and server are gone (each holds its folder's lock).
for earlier in "${TMPDIR:-/tmp}"/mirn-x-server-*/; do
    if [ -O "$earlier" ] && [ -e "$earlier/keeper.lock" ] && flock -n "$earlier/keeper.lock" true 2> /dev/null; then
        rm -rf "$earlier"
    fi
done
folder=$(mktemp -d "${TMPDIR:-/tmp}/mirn-x-server-XXXXXX")
exec 7> "$folder/keeper.lock"
flock -s 7
mkfifo "$folder/alive"
# Read and write: the open does not wait for a reader. No other process may hold it (each
# program started here gets 9<&-), or the keeper would wait for that one too.
exec 9<> "$folder/alive"
xvfb=""  # the keeper, parent of the server
stop_server() {
    # The keeper sends the server SIGTERM (it removes its lock file and socket as it ends),
    # waits for it and removes the folder.
    exec 9<&-
    if [ -n "$xvfb" ]; then
        wait "$xvfb" 2> /dev/null || true
    fi
    rm -rf "$folder"
}
trap stop_server EXIT

# Runs the server given as its arguments until either it ends or the pipe does (this script's
# end); in the second case it stops the server and removes the folder.
keeper='
folder=$1
shift
exec 8< "$folder/alive"
"$@" 8<&- &
server=$!
cat <&8 > /dev/null &
reader=$!
exec 8<&-
ended=""
wait -n -p ended "$server" "$reader" || true
if [ "$ended" = "$reader" ]; then
    kill -TERM "$server" 2> /dev/null || true
    wait "$server" || true
    exec 7>&-
    rm -rf "$folder"
else
    kill "$reader" 2> /dev/null || true
fi
'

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
    setsid bash -c "$keeper" keeper "$folder" \
        Xvfb ":$number" -screen 0 1920x1080x24 -nolisten tcp -auth "$XAUTHORITY" -displayfd 3 \
        3> "$folder/display" > "$folder/xvfb.log" 2>&1 < /dev/null 9<&- &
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
    kill -TERM -- "-$xvfb" 2> /dev/null || true  # the keeper's session: it and its server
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
( trap - INT QUIT; exec 7>&- 9<&-; DISPLAY="$display" exec "$@" ) &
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
