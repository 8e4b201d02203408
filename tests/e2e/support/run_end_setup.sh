#!/bin/sh
# The setup program of the run's-end tests: it makes a file of its own in its
# directory, asks a question when E2E_PROMPT is set (Ctrl-C there ends it with
# status 7), prints twelve lines, and stays E2E_SETUP_SECONDS.
marks=${E2E_MARKS:?}
here=$(dirname "$0")
echo made > "$here/setup_made.txt"
stdout=$(readlink "/proc/$$/fd/1" || echo closed)
echo "$stdout" > "$marks/stdout"
echo started > "$marks/started"
if [ -n "${E2E_PROMPT:-}" ]; then
    trap 'echo "setup program: Ctrl-C"; exit 7' INT
    printf 'Install now? [Y/n] '
    read -r answer
    echo "answer: $answer"
fi
i=1
while [ "$i" -le 12 ]; do
    echo "setup line $i" || exit 9
    i=$((i + 1))
done
sleep "${E2E_SETUP_SECONDS:-0}"
echo done > "$marks/done"
