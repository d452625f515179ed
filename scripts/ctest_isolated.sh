#!/usr/bin/env bash
# Runs ctest with the given arguments, as scripts/test.sh does, and fails when the run wrote into
# the user's folders or left files in /tmp.
#
# The run sees HOME, the XDG folders and the temporary folder pointed into a new empty folder (the
# test main then gives each test process folders of its own inside its temporary one, so this
# folder should stay empty), and runs under an X server of its own (Xvfb picks a free display
# number) when there is no display. Afterwards it fails, naming the paths, when
#  - anything appeared in that home folder (a test or a program it started wrote to $HOME),
#  - a test wrote into the real ~/.local/share, ~/.config or ~/.cache (it found the real home
#    without $HOME, from the password database),
#  - a new entry appeared in /tmp beside the run's own temporary folder (a fixed "/tmp/..." path, an
#    X server's lock left behind).
# The run takes a mount namespace of its own: as root a plain one, otherwise a user namespace that
# maps the user to itself, where the kernel allows one. Its /tmp is then a new folder, so what the
# run leaves there is its own whatever else the machine runs, and the real home's three folders
# are under overlays of the run's: the tests see what is there, what they write lands in the
# run's upper layers (the test main names the test case that wrote, in a layer of its process's
# own), and what other programs of the user write meanwhile (a build's ccache, a browser) is not
# the tests'. Without a namespace /tmp and those folders are compared before and after, and the
# run says so: then any program's writes there count.
#
# A test process whose tests failed, or that was killed at its time-out, leaves its folder; the
# run keeps a copy of each (the smallest files first, at most 32 MiB a test, none over 8 MiB) in
# <build folder>/failed_tests/<time>-<pid>/ and says where; the newest four runs' stay.
# MIRN_KEEP_TEST_FILES=1 keeps the run's folder (and every test's) instead, for a look afterwards.
set -euo pipefail

REAL_HOME=${MIRN_REAL_HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
REAL_HOME=${REAL_HOME:-$HOME}
# The folders of a home that programs write per user.
HOME_FOLDERS=(.local/share .config .cache)

if [ "${MIRN_CTEST_NAMESPACE:-}" != inside ]; then
    namespace=()
    user_namespace=0
    if [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2> /dev/null; then
        namespace=(--mount --propagation private)
    elif unshare --user --map-current-user --keep-caps --mount --propagation private true 2> /dev/null; then
        # The same user inside, with the capabilities to mount there; the tests run without them.
        namespace=(--user --map-current-user --keep-caps --mount --propagation private)
        user_namespace=1
    fi
    if [ ${#namespace[@]} -ne 0 ]; then
        tmp_root=$(mktemp -d /tmp/mirn-ctest-tmp-XXXXXX)
        chmod 1777 "$tmp_root"
        # What a machine's /tmp holds from the start: the X servers' and ICE socket folders.
        mkdir -m 1777 "$tmp_root/.X11-unix" "$tmp_root/.ICE-unix"
        # The new /tmp would hide a clone or build folder that lives in the real one (this script,
        # the test executables ctest names by absolute path), and the user's build caches that the
        # environment names there (a CI runner's CCACHE_DIR under /tmp, written by the tests that
        # build a plug-in): the entries of /tmp that hold this script, the working folder, a path
        # among the arguments or such a cache are bound back into it at their own names. Only
        # those: a new entry that a test leaves in /tmp is still the run's alone. A cache named
        # but not made yet is made, as the build's first use of it would.
        build_caches=()
        for cache in "${CCACHE_DIR:-}" "${CCACHE_TEMPDIR:-}"; do
            case "$cache" in
                /tmp/?*) mkdir -p "$cache" 2> /dev/null || true
                    build_caches+=("$cache") ;;
            esac
        done
        keep=()
        for path in "$(dirname "$0")" "$PWD" "${build_caches[@]+"${build_caches[@]}"}" "$@"; do
            [ -e "$path" ] || continue
            real=$(realpath "$path")
            case "$real" in
                /tmp/?*) entry=${real#/tmp/}; entry=${entry%%/*} ;;
                *) continue ;;
            esac
            [[ " ${keep[*]-} " == *" $entry "* ]] || keep+=("$entry")
        done
        rc=0
        # Interrupted, the run still cleans up: the signal reaches the run inside too, and this
        # shell goes on when that has ended.
        trap : INT TERM HUP
        MIRN_CTEST_NAMESPACE=inside MIRN_CTEST_USER_NAMESPACE=$user_namespace MIRN_REAL_HOME="$REAL_HOME" \
            MIRN_TMP_ROOT="$tmp_root" MIRN_TMP_KEEP=$(printf '%s\n' "${keep[@]+"${keep[@]}"}") \
            unshare "${namespace[@]}" bash -c '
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
fi

# The build folder, where the failing tests' folders are kept: ctest's --test-dir, else here.
build_dir=$PWD
args=("$@")
for ((i = 0; i < ${#args[@]}; ++i)); do
    case "${args[i]}" in
        --test-dir) [ $((i + 1)) -lt ${#args[@]} ] && build_dir=${args[i + 1]} ;;
        --test-dir=*) build_dir=${args[i]#--test-dir=} ;;
    esac
done
build_dir=$(realpath "$build_dir")

run=$(mktemp -d /tmp/mirn-ctest-XXXXXX)
# Traversable, as /tmp is: tests that act as a second user reach their own folders through it.
chmod 755 "$run"
mkdir -p "$run/home" "$run/tmp" "$run/run"
chmod 700 "$run/run"
stamp="$run/started"
touch "$stamp"
tmp_before=$(ls -A /tmp)

# The real home's folders under overlays of the run's (in its namespace), each with its upper
# layer; the ones that could not be are compared before and after.
guarded=()
layers=()
compared=()
if [ "${MIRN_CTEST_NAMESPACE:-}" = inside ]; then
    # In a user namespace the overlay keeps its marks in user.* attributes (trusted.* are root's).
    overlay_options=""
    [ "${MIRN_CTEST_USER_NAMESPACE:-0}" != 1 ] || overlay_options=",userxattr"
    for folder in "${HOME_FOLDERS[@]}"; do
        target=$REAL_HOME/$folder
        # A folder the user has not got yet is made, empty, for the tests' writes to land above.
        [ -d "$target" ] || mkdir -p -m 700 "$target" 2> /dev/null || true
        layer=$run/real_home/${#layers[@]}
        mkdir -p "$layer/upper" "$layer/work"
        real=$(realpath "$target" 2> /dev/null || echo "$target")
        # An overlay's options are a comma-separated list with ':' between lower layers.
        if [[ -d "$real" && "$real" != *[,:\\]* ]] &&
            mount -t overlay overlay -o "lowerdir=$real,upperdir=$layer/upper,workdir=$layer/work$overlay_options" "$real"; then
            guarded+=("$real")
            layers+=("$layer")
        else
            compared+=("$folder")
        fi
    done
    # The test main guards the same folders in each test process, to name the case that wrote.
    [ ${#guarded[@]} -eq 0 ] || export MIRN_REAL_HOME_GUARD="$REAL_HOME"
else
    compared=("${HOME_FOLDERS[@]}")
fi
if [ ${#compared[@]} -ne 0 ]; then
    echo "ctest_isolated.sh: no overlay of the run's own over ${compared[*]/#/$REAL_HOME/} (no mount namespace here):" \
        "they are compared before and after, and what any other program writes there meanwhile counts as the tests'" >&2
fi

export HOME="$run/home" XDG_DATA_HOME="$run/home/.local/share" XDG_CONFIG_HOME="$run/home/.config"
export XDG_CACHE_HOME="$run/home/.cache" XDG_RUNTIME_DIR="$run/run"
export TMPDIR="$run/tmp" TEMP="$run/tmp" TMP="$run/tmp"
export MIRN_KEEP_FAILED_TEST_FILES=1
# In a user namespace this script may mount; the tests and their X server run without that.
unprivileged=()
[ "${MIRN_CTEST_USER_NAMESPACE:-0}" != 1 ] || unprivileged=(setpriv --ambient-caps -all --inh-caps -all)
# A test that runs this script again gets a run of its own.
unset LOCALAPPDATA ProgramData MIRN_CTEST_NAMESPACE MIRN_CTEST_USER_NAMESPACE MIRN_REAL_HOME MIRN_TMP_ROOT MIRN_TMP_KEEP

xvfb=""
if [ -z "${DISPLAY:-}" ]; then
    # -displayfd: the server takes the first display number free on this machine and writes it
    # here once it listens.
    "${unprivileged[@]}" Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3> "$run/display" > "$run/xvfb.log" 2>&1 &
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
# Interrupted (ctest ends its tests at the signal), the run still ends its X server, keeps the
# failing tests' folders and cleans up: this shell goes on when ctest has ended.
trap : INT TERM HUP
"${unprivileged[@]}" ctest "$@" || rc=$?

if [ -n "$xvfb" ]; then
    # SIGTERM: the server removes its lock file and socket as it ends. Only while it is still this
    # shell's child: a server that died during the run was reaped then, and its number may be a
    # process of another run by now (a station of another clone's tests).
    stat=""
    { read -r stat < "/proc/$xvfb/stat"; } 2> /dev/null || stat=""
    stat=${stat##*) }
    stat=${stat#? }
    if [ "${stat%% *}" = "$$" ]; then
        kill -TERM "$xvfb" 2> /dev/null || true
    fi
    wait "$xvfb" 2> /dev/null || true
fi

# Copies the files of the folder $1 into $2, the smallest first, within the budget.
keep_copy() {
    local from=$1 to=$2 budget=$((32 * 1024 * 1024)) size path
    mkdir -p "$to"
    while IFS=$'\t' read -r -d '' size path; do
        if [ "$size" -gt $((8 * 1024 * 1024)) ] || [ "$size" -gt "$budget" ]; then
            printf '%s (%s bytes)\n' "$path" "$size" >> "$to/left_out.txt"
            continue
        fi
        budget=$((budget - size))
        mkdir -p "$to/$(dirname "$path")"
        cp -p -- "$from/$path" "$to/$path" 2> /dev/null || true
    done < <(find "$from" -type f -printf '%s\t%P\0' 2> /dev/null | sort -z -n)
}

# The folders that test processes left: those whose tests failed, and those killed before their end.
left=()
for folder in "$run/tmp"/mirn_test_*; do [ -d "$folder" ] && left+=("$folder"); done
if [ ${#left[@]} -ne 0 ] && [ "${MIRN_KEEP_TEST_FILES:-0}" != 1 ]; then
    kept=$build_dir/failed_tests/$(date +%Y%m%d-%H%M%S)-$$
    echo "ctest_isolated.sh: the folders of the failing tests are kept in $kept:" >&2
    for folder in "${left[@]}"; do
        # Named after the executable and the case it ran (the command line the test main wrote).
        command=$(head -n1 "$folder/test_command.txt" 2> /dev/null || true)
        name=$(basename "${command%% *}")
        [[ "$command" != *--gtest_filter=* ]] || { filter=${command#*--gtest_filter=}; name+=".${filter%% *}"; }
        name=$(printf '%s' "${name:-unknown}" | tr -c 'A-Za-z0-9._-' '_' | cut -c1-150)
        [ ! -e "$kept/$name" ] || name+="-$(basename "$folder")"
        keep_copy "$folder" "$kept/$name"
        [ -e "$folder/failed_cases.txt" ] || echo "ended before its last case (killed at its time-out?)" > "$kept/$name/not_finished.txt"
        echo "  $kept/$name" >&2
    done
    # The newest four runs' folders stay.
    find "$build_dir/failed_tests" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort | head -n -4 |
        while IFS= read -r old; do rm -rf "${build_dir:?}/failed_tests/$old"; done
fi

leaks=()
while IFS= read -r path; do leaks+=("$path"); done < <(find "$run/home" -mindepth 1 2> /dev/null)
for ((i = 0; i < ${#guarded[@]}; ++i)); do
    # The leaves of the upper layer (a folder above a written file was only copied up to hold
    # it); a removed file is a character device there.
    while IFS= read -r path; do leaks+=("${guarded[i]}/$path"); done < <(find "${layers[i]}/upper" -mindepth 1 \
        \( -type c -printf '%P (removed)\n' \) -o \( \( ! -type d -o -empty \) -printf '%P\n' \) 2> /dev/null)
    umount -l "${guarded[i]}" 2> /dev/null || true
    chmod 700 "${layers[i]}/work/work" 2> /dev/null || true
done
for folder in ${compared[@]+"${compared[@]}"}; do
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
