#!/usr/bin/env bash
# kyoyu-block's bash completion as bash-completion loads it: --name offers
# the objects in /dev/shm, quoted so that a name with a space or a quote
# stays one word on the command line; --encoding offers iconv's encodings;
# bridge and the looks (peek, watch, dump, discard) offer them as
# NAME:LENGTH; the commands and options come from the program's --help,
# each command offered only its own options and those for every command.
# usage: CompletionTest.sh COMPLETION_FILE KYOYU-BLOCK
set -euo pipefail
completion=$1 block=$2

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
# end of its last word, as bash asks them for the program that the first
# word names (PROGRAM, else the built kyoyu-block).
complete() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _kyoyu_block "${PROGRAM:-$block}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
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
# Each command is offered its own options and those for every command; an
# option's value is no command. Each row: the words between the program and
# the one completed, that word, and what is offered.
every="-- --encoding --help --name --size --version"
option_cases=(
    "|--|$every --interval --labelled --length"
    "|-|$every --interval --labelled --length -h"
    "peek|--|$every --labelled --length"
    "watch|--|$every --interval --length"
    "dump|--|$every --length"
    "discard|--|$every --length"
    "read|--|$every"
    "--interval 1 peek|--|$every --labelled --length"
    "--name x watch|--in|--interval"
    "peek|--int|"
    "watch|--lab|"
    "--size|1|"
    "--interval|0|"
    "--length|2|"
    "--labelled|co|count"
    "--interval 1|co|count"
)
failures=()
for row in "${option_cases[@]}"; do
    IFS='|' read -r before word wanted <<<"$row"
    read -r -a words <<<"$before"
    got=$(complete kyoyu-block "${words[@]}" "$word" | sed "/^$/d" | tr "\n" " ")
    wanted=$(tr ' ' '\n' <<<"$wanted" | sed '/^$/d' | sort | tr '\n' ' ')
    [ "$got" = "$wanted" ] || failures+=("kyoyu-block $before $word: offered '$got', not '$wanted'")
done
[ ${#failures[@]} -eq 0 ] || { printf '%s\n' "${failures[@]}" >&2; fail "${#failures[@]} of ${#option_cases[@]} cases failed"; }

# The words come from the program that is completed: one whose help names
# another command, with an option of its own, is completed after it.
PROGRAM=$work/kyoyu-block
cat >"$PROGRAM" <<'EOF'
#!/bin/sh
cat <<'HELP'
Commands:
  frob [NAME:LENGTH]
                   frob a block
  read             print the text

Options:
  --fast           frob: quickly
  --name NAME      the block's name
HELP
EOF
chmod +x "$PROGRAM"
got=$(complete kyoyu-block "" | tr '\n' ' ')
[ "$got" = "frob read " ] || fail "the other program's commands: $got"
got=$(complete kyoyu-block frob -- | tr '\n' ' ')
[ "$got" = "-- --fast --name " ] || fail "the other program's frob options: $got"
got=$(complete kyoyu-block read -- | tr '\n' ' ')
[ "$got" = "-- --name " ] || fail "the other program's read options: $got"
got=$(complete kyoyu-block frob "kyoyu_test_$$_p")
[ "$got" = "kyoyu_test_$$_plain:2048" ] || fail "the other program's look offered: $got"
echo "completion ok"
