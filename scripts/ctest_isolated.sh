#!/usr/bin/env bash
# Runs ctest with the given arguments, as scripts/test.sh does, and fails when the run wrote into
# the user's folders or left files in /tmp.
#
# The run sees HOME, the XDG folders and the temporary folder pointed into a new empty folder (the
# test main then gives each test process folders of its own inside its temporary one, so this
# folder should stay empty), and runs under an X server of its own (Xvfb picks a free display
# number) when there is no display. Afterwards it fails, naming the paths, when
#  - anything appeared in that home folder (a test or a program it started wrote to $HOME),
#  - anything in the real ~/.local/share, ~/.config or ~/.cache changed during the run (something
#    found the real home without $HOME, from the password database),
#  - a new entry appeared in /tmp beside the run's own temporary folder (a fixed "/tmp/..." path, an
#    X server's lock left behind).
# As root it runs in a mount namespace of its own whose /tmp is a new folder: what the run leaves
# there is its own, whatever else the machine runs; elsewhere /tmp is compared before and after.
# MIRN_KEEP_TEST_FILES=1 keeps the run's folder (and the tests' own) for a look afterwards.
set -euo pipefail

REAL_HOME=${MIRN_REAL_HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
REAL_HOME=${REAL_HOME:-$HOME}

if [ "${MIRN_CTEST_NAMESPACE:-}" != inside ] && [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2> /dev/null; then
    tmp_root=$(mktemp -d /tmp/mirn-ctest-tmp-XXXXXX)
    chmod 1777 "$tmp_root"
    # What a machine's /tmp holds from the start: the X servers' and ICE socket folders.
    mkdir -m 1777 "$tmp_root/.X11-unix" "$tmp_root/.ICE-unix"
    # The new /tmp would hide a clone or build folder that lives in the real one (this script,
    # the test executables ctest names by absolute path): the entries of /tmp that hold this
    # script, the working folder or a path among the arguments are bound back into it at their
    # own names. Only those: a new entry that a test leaves in /tmp is still the run's alone.
    keep=()
    for path in "$(dirname "$0")" "$PWD" "$@"; do
        [ -e "$path" ] || continue
        real=$(realpath "$path")
        case "$real" in
            /tmp/?*) entry=${real#/tmp/}; entry=${entry%%/*} ;;
            *) continue ;;
        esac
        [[ " ${keep[*]-} " == *" $entry "* ]] || keep+=("$entry")
    done
    rc=0
    MIRN_CTEST_NAMESPACE=inside MIRN_REAL_HOME="$REAL_HOME" MIRN_TMP_ROOT="$tmp_root" \
        MIRN_TMP_KEEP=$(printf '%s\n' "${keep[@]+"${keep[@]}"}") \
        unshare --mount --propagation private bash -c '
            set -e
            while IFS= read -r entry; do
                [ -n "$entry" ] || continue
                if [ -d "/tmp/$entry" ]; then mkdir -p "$MIRN_TMP_ROOT/$entry"; else touch "$MIRN_TMP_ROOT/$entry"; fi
                mount --bind "/tmp/$entry" "$MIRN_TMP_ROOT/$entry"
            done <<< "$MIRN_TMP_KEEP"
            # Recursive, so that the entries bound back come with it.
            mount --rbind "$MIRN_TMP_ROOT" /tmp
            exec "$0" "$@"' "$0" "$@" || rc=$?
    [ "${MIRN_KEEP_TEST_FILES:-0}" = 1 ] || rm -rf "$tmp_root"
    exit $rc
fi

run=$(mktemp -d /tmp/mirn-ctest-XXXXXX)
# Traversable, as /tmp is: tests that act as a second user reach their own folders through it.
chmod 755 "$run"
mkdir -p "$run/home" "$run/tmp" "$run/run"
chmod 700 "$run/run"
stamp="$run/started"
touch "$stamp"
tmp_before=$(ls -A /tmp)

export HOME="$run/home" XDG_DATA_HOME="$run/home/.local/share" XDG_CONFIG_HOME="$run/home/.config"
export XDG_CACHE_HOME="$run/home/.cache" XDG_RUNTIME_DIR="$run/run"
export TMPDIR="$run/tmp" TEMP="$run/tmp" TMP="$run/tmp"
unset LOCALAPPDATA ProgramData

xvfb=""
if [ -z "${DISPLAY:-}" ]; then
    # -displayfd: the server takes the first display number free on this machine and writes it
    # here once it listens.
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3> "$run/display" > "$run/xvfb.log" 2>&1 &
    xvfb=$!
    for _ in $(seq 200); do
        [ -s "$run/display" ] && break
        kill -0 "$xvfb" 2> /dev/null || break
        sleep 0.05
    done
    if [ ! -s "$run/display" ]; then
        echo "ctest_isolated.sh: Xvfb did not start:" >&2
        cat "$run/xvfb.log" >&2
        exit 1
    fi
    export DISPLAY=":$(head -n1 "$run/display")"
fi

rc=0
ctest "$@" || rc=$?

if [ -n "$xvfb" ]; then
    # SIGTERM: the server removes its lock file and socket as it ends.
    kill -TERM "$xvfb" 2> /dev/null || true
    wait "$xvfb" 2> /dev/null || true
fi

leaks=()
while IFS= read -r path; do leaks+=("$path"); done < <(find "$run/home" -mindepth 1 2> /dev/null)
for folder in .local/share .config .cache; do
    [ -d "$REAL_HOME/$folder" ] || continue
    while IFS= read -r path; do leaks+=("$path"); done < <(find "$REAL_HOME/$folder" -newer "$stamp" 2> /dev/null)
done
while IFS= read -r entry; do
    [ -n "$entry" ] && [ "/tmp/$entry" != "$run" ] && leaks+=("/tmp/$entry")
done < <(comm -13 <(printf '%s\n' "$tmp_before" | sort) <(ls -A /tmp | sort))

[ "${MIRN_KEEP_TEST_FILES:-0}" = 1 ] || rm -rf "$run"
if [ ${#leaks[@]} -ne 0 ]; then
    echo "ctest_isolated.sh: the tests wrote outside their own folders (each test has its own HOME, XDG folders and temporary folder):" >&2
    printf '  %s\n' "${leaks[@]}" >&2
    [ $rc -ne 0 ] || rc=1
fi
exit $rc
