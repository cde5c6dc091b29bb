#!/usr/bin/env bash
# Every system call that kyoyu-block makes on a block, failed one at a time
# (strace -e inject, each call of each kind in turn), in a private /dev/shm.
# A run is clean when it
#   - ends by exit, not by a signal;
#   - exits 0 only with its job done (each case's own check), with nothing on
#     standard error but warnings;
#   - exits otherwise with a line on standard error that says why;
#   - leaves a block's name behind only with a line that says so.
# An interrupted call (EINTR) is made again: that run must be as a clean run
# without injection. Prints the table (case, call, error: calls injected,
# clean, unclean) and fails on any unclean run, which it shows.
#   FaultInjectionTest.sh KYOYU_BLOCK
# With KYOYU_TEST_NO_LOCK_QUERY=1 in the environment, the steps of copies
# that cannot ask who holds a lock (Wine's) are the ones failed.
set -euo pipefail
if [ -z "${KYOYU_PRIVATE_SHM:-}" ]; then
    command -v strace >/dev/null || { echo "SKIP: no strace"; exit 77; }
    unshare -m --propagation private true 2>/dev/null || { echo "SKIP: no private mount namespace"; exit 77; }
    exec unshare -m --propagation private env KYOYU_PRIVATE_SHM=1 "$0" "$@"
fi
mount -t tmpfs tmpfs /dev/shm
source "$(dirname "$0")/../../scripts/lib/session.bash"
begin_cleanup
tool=$1
# LeakSanitizer cannot run under ptrace: an ASan build is checked without it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
name=injected
shm=/dev/shm/$name
block() { "$tool" --name "$name" "$@"; }

# Each case: setup_CASE (no injection), its command's arguments (args_of),
# check_CASE STATUS (stdout in $work/out, stderr in $work/err; 0 when the
# job was done as the status says).
keeper=""
stop_keeper() {
    [ -z "$keeper" ] || { exec {keeper_in}>&-; wait "$keeper" || true; keeper=""; }
}
start_keeper() {
    coproc KEEPER { exec "$tool" --name "$name" hold; }
    keeper=$KEEPER_PID
    keeper_in=${KEEPER[1]}
    read -r _ <&"${KEEPER[0]}"
    pids+=("$keeper")
}
# A block whose only holder was killed, with a text.
make_stale() {
    start_keeper
    block write "dead text"
    { kill -KILL "$keeper"; wait "$keeper"; } 2>/dev/null || true
    keeper=""
}
reset_shm() { stop_keeper; rm -f /dev/shm/* /dev/shm/.kyoyu-gone-*; }

setup_write() { :; }
check_write() { [ "$1" != 0 ] || [ ! -e "$shm" ] || grep -q "stays behind" "$work/err"; }

setup_count_dead() { make_stale; }
# Never the dead holder's count: 1 (a reset) or, failed, 0.
check_count_dead() { if [ "$1" = 0 ]; then [ "$(cat "$work/out")" = 1 ]; else [ "$(cat "$work/out")" = 0 ]; fi; }

setup_read_dead() { make_stale; }
check_read_dead() { ! grep -q "dead" "$work/out"; }

setup_discard() { make_stale; }
check_discard() { [ "$1" != 0 ] || { grep -qx "removed the stale block $name" "$work/out" && [ ! -e "$shm" ]; }; }

setup_peek() { start_keeper; block write "live text"; }
# A live block is there: never "no live block".
check_peek() {
    if [ "$1" = 0 ]; then [ "$(cat "$work/out")" = "$(printf '1\nlive text')" ]; else ! grep -q "no live block" "$work/err"; fi
}

cases=(write count_dead read_dead discard peek)
args_of() {
    case $1 in
        write) echo write x ;;
        count_dead) echo count ;;
        read_dead) echo read ;;
        *) echo "$1" ;;
    esac
}
calls=(openat fcntl fstat newfstatat ftruncate fallocate mmap munmap unlinkat pread64 fchmod close)
# AddressSanitizer maps its own memory as it goes: under it, a failed mmap or
# munmap is its own end, not ours.
case $(ldd "$tool" 2>/dev/null) in
    *libasan*) calls=(openat fcntl fstat newfstatat ftruncate fallocate unlinkat pread64 fchmod close) ;;
esac
# The error each call is failed with, and EINTR for those that may be
# interrupted.
error_of() { case $1 in fcntl) echo ENOLCK ;; *) echo EIO ;; esac; }
interruptible=" openat fcntl fstat newfstatat ftruncate fallocate mmap pread64 unlinkat "

unclean=0
printf '%-11s %-10s %-7s %8s %6s %8s\n' case call error injected clean unclean
for case in "${cases[@]}"; do
    # The calls of each kind that the command makes once it has started:
    # those before its first look at /dev/shm (its open of the folder, or a
    # path in it) are the loader's and libc's.
    reset_shm
    "setup_$case"
    # shellcheck disable=SC2046 # the arguments are words
    strace -o "$work/clean" -e trace="$(IFS=,; echo "${calls[*]}")" "$tool" --name "$name" $(args_of "$case") \
        >/dev/null 2>&1 || true
    for call in "${calls[@]}"; do
        before=$(awk -v call="$call(" '/"\/dev\/shm[\/"]/ { exit } index($0, call) == 1 { n++ } END { print n + 0 }' "$work/clean")
        total=$(grep -c "^$call(" "$work/clean" || true)
        for error in $(error_of "$call") $([[ $interruptible == *" $call "* ]] && echo EINTR); do
            injected=0 clean=0 bad=0
            for ((when = before + 1; when <= total; when++)); do
                reset_shm
                "setup_$case"
                status=0
                # shellcheck disable=SC2046
                strace -o "$work/trace" -e trace="$call" -e inject="$call:error=$error:when=$when" \
                    "$tool" --name "$name" $(args_of "$case") >"$work/out" 2>"$work/err" || status=$?
                grep -q "(INJECTED)" "$work/trace" || continue
                injected=$((injected + 1))
                ok=true
                if [ "$status" -gt 128 ]; then
                    ok=false
                elif [ "$error" = EINTR ]; then
                    # Made again: as if nothing had happened.
                    [ "$status" = 0 ] && [ ! -s "$work/err" ] && "check_$case" 0 || ok=false
                elif [ "$status" = 0 ]; then
                    ! grep -qv "^kyoyu-block: warning: " "$work/err" && "check_$case" 0 || ok=false
                else
                    [ -s "$work/err" ] && "check_$case" "$status" || ok=false
                fi
                # A name left behind, said or not.
                if [ "$case" = write ] && [ -e "$shm" ] && ! grep -q "stays behind" "$work/err"; then ok=false; fi
                if $ok; then
                    clean=$((clean + 1))
                else
                    bad=$((bad + 1))
                    echo "UNCLEAN: $case $call:error=$error:when=$when status=$status" \
                        "out=$(tr '\n' '|' <"$work/out") err=$(tr '\n' '|' <"$work/err")" >&2
                fi
            done
            [ "$injected" = 0 ] || printf '%-11s %-10s %-7s %8d %6d %8d\n' "$case" "$call" "$error" "$injected" "$clean" "$bad"
            unclean=$((unclean + bad))
        done
    done
done
reset_shm
[ "$unclean" = 0 ] || fail "$unclean unclean runs"
