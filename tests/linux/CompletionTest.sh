#!/usr/bin/env bash
# kyoyu-block's bash completion as bash-completion loads it: --name offers
# the objects in /dev/shm, quoted so that a name with a space or a quote
# stays one word on the command line; --encoding offers iconv's encodings;
# bridge and the looks (peek, watch, dump, discard) offer them as
# NAME:LENGTH.
# usage: CompletionTest.sh COMPLETION_FILE
set -euo pipefail
completion=$1

source /usr/share/bash-completion/bash_completion
source "$completion"
source "$(dirname "$0")/../../scripts/lib/session.bash"

names=("kyoyu test $$ spaced" "kyoyu test $$ it's" "kyoyu_test_$$_plain")
# Names no block could have: a semaphore's, a directory's, a link's, and
# another user's object (where a file can be given away).
others=("sem.kyoyu_test_$$_semaphore" "kyoyu_test_$$_directory" "kyoyu_test_$$_link" "kyoyu_test_$$_other_user")
begin_cleanup
before_cleanup() { for name in "${names[@]}" "${others[@]}"; do rm -rf "/dev/shm/$name"; done; }
for name in "${names[@]}"; do install -m 0600 /dev/null "/dev/shm/$name"; done
install -m 0600 /dev/null "/dev/shm/${others[0]}"
mkdir "/dev/shm/${others[1]}"
ln -s "kyoyu_test_$$_plain" "/dev/shm/${others[2]}"
! can_give_files_away || install -m 0600 -o 65534 /dev/null "/dev/shm/${others[3]}"

# complete WORD...: the replies for the command line with the cursor at the
# end of its last word.
complete() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _kyoyu_block
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

expected=$(printf '%s\n' "kyoyu\\ test\\ $$\\ it\\'s" "kyoyu\\ test\\ $$\\ spaced" | sort)
got=$(complete kyoyu-block --name "kyoyu\\ test\\ $$")
[ "$got" = "$expected" ] || fail "--name offered: $got"

# What it inserts is the name again once the shell has read it.
eval "words=($(complete kyoyu-block --name "kyoyu\\ test\\ $$\\ sp"))"
[ "${#words[@]}" = 1 ] && [ "${words[0]}" = "kyoyu test $$ spaced" ] || fail "inserted: ${words[*]}"

got=$(complete kyoyu-block --name "kyoyu_test_$$_p")
[ "$got" = "kyoyu_test_$$_plain" ] || fail "a plain name became: $got"
for command in "--name" bridge; do
    got=$(complete kyoyu-block $command "kyoyu_test_$$_" | sed 's/:[0-9]*$//')
    [ "$got" = "kyoyu_test_$$_plain" ] || fail "$command offered what no block could be: $got"
    got=$(complete kyoyu-block $command "sem.kyoyu_test_$$")
    [ -z "$got" ] || fail "$command offered a semaphore: $got"
done

got=$(complete kyoyu-block co)
[ "$got" = count ] || fail "commands: $got"

got=$(complete kyoyu-block --encoding CP93)
grep -qx CP932 <<<"$got" || fail "--encoding offered: $got"
got=$(complete kyoyu-block --encoding=CP93)
grep -qx CP932 <<<"$got" || fail "--encoding= offered: $got"
# The option's value is no command.
got=$(complete kyoyu-block --encoding CP932 co)
[ "$got" = count ] || fail "commands after --encoding: $got"
# bridge offers each object as NAME:LENGTH, and after its "--" a program.
truncate -s 2048 "/dev/shm/kyoyu_test_$$_plain"
got=$(complete kyoyu-block bridge "kyoyu_test_$$_p")
[ "$got" = "kyoyu_test_$$_plain:2048" ] || fail "bridge offered: $got"
got=$(complete kyoyu-block bridge "kyoyu_test_$$_plain:2048" -- bas)
grep -qx bash <<<"$got" || fail "bridge's program: $got"
got=$(complete kyoyu-block bridge "kyoyu_test_$$_plain:2048" -- bash --ver)
[ -z "$got" ] || fail "the program's own arguments: $got"
# A look offers one block as NAME:LENGTH too.
got=$(complete kyoyu-block dump "kyoyu_test_$$_p")
[ "$got" = "kyoyu_test_$$_plain:2048" ] || fail "dump offered: $got"
got=$(complete kyoyu-block dump "kyoyu_test_$$_plain:2048" "kyoyu_test_$$_p")
[ -z "$got" ] || fail "dump offered a second block: $got"
echo "completion ok"
