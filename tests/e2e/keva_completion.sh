#!/usr/bin/env bash
# The bash completion offers exactly the options each command's --help lists
# (it once lacked build -f and --no-setup-check, -q of several commands and
# -v of test and extract), for every command and its short name.
set -euo pipefail
build=$1
src=$2
keva="$build/tools/keva/keva"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# What bash-completion provides, reduced to what the script uses.
_init_completion() {
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
    cur=${words[cword]}
    prev=${words[cword - 1]}
}
_filedir() { COMPREPLY=(); }
# shellcheck source=/dev/null
source "$src/packaging/completion/keva"

offered() {
    COMP_WORDS=(keva "$@" -)
    COMP_CWORD=$(($# + 1))
    COMPREPLY=()
    _keva
    printf '%s\n' "${COMPREPLY[@]}" | sort -u
}
listed() {
    "$keva" "$@" --help | grep -oE '^ +-[-a-zA-Z0-9,]+' | tr -d ' ' | tr ',' '\n' | sort -u
}

[ "$(offered)" = "$(listed)" ] || fail "keva -: offered $(offered | xargs), --help lists $(listed | xargs)"
for pair in list:l test:t extract:x print:p info:i pack: build: split:; do
    command=${pair%%:*}
    short=${pair#*:}
    for name in $command $short; do
        [ "$(offered "$name")" = "$(listed "$command")" ] ||
            fail "keva $name -: offered $(offered "$name" | xargs); --help lists $(listed "$command" | xargs)"
    done
done
echo "keva completion: OK"
