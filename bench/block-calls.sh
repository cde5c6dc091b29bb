#!/usr/bin/env bash
# The system calls of one attach+detach of kyoyu-block's `count`, as strace
# sees them, in a private /dev/shm: for a sole holder, and beside a holder
# that keeps the block. Counted from the first call on the block to the end,
# less what is not the block's (the count's line on standard output, the
# process's exit, and what a process asks once: the /dev/shm folder it names
# blocks in, its user, the fault guard's handler, standard output's buffer).
#   bench/block-calls.sh BUILD_DIR [--list]     (a build with kyoyu-block: build)
set -euo pipefail
if [ -z "${KYOYU_PRIVATE_SHM:-}" ]; then
    exec unshare -m --propagation private env KYOYU_PRIVATE_SHM=1 "$0" "$@"
fi
mount -t tmpfs tmpfs /dev/shm
tool=$1/bin/kyoyu-block
list=${2:-}
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT

# calls LABEL: counts (and with --list shows) the block's calls in $trace.
calls() {
    local block
    block=$(awk '/^[a-z0-9_]+\([^"]*"(\/dev\/shm\/)?counted"/ { on = 1 } on' "$trace" |
        grep -Ev '^(write\(1,|ioctl\(1,|exit_group|\+\+\+|geteuid|rt_sigaction|futex|newfstatat\(1,)')
    printf '%-24s %3d calls\n' "$1" "$(grep -c . <<<"$block")"
    [ "$list" != --list ] || sed 's/^/    /' <<<"$block"
}

strace -o "$trace" "$tool" --name counted count >/dev/null
calls "sole holder"

coproc KEEPER { exec "$tool" --name counted hold; }
read -r _ <&"${KEEPER[0]}"
strace -o "$trace" "$tool" --name counted count >/dev/null
calls "beside a holder"
exec {KEEPER[1]}>&-
wait
