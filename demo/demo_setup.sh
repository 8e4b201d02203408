#!/bin/sh
# The demo's setup program. The pre-setup starts it from the temporary
# directory it expanded the archive into, and waits until it ends.
here=$(dirname "$0")
echo
echo "== Demo setup program"
echo "   started as: $0"
echo "   arguments:  $#"
echo "   files in $here:"
ls -l "$here" | sed 's/^/     /'
if [ -n "${DISPLAY:-}" ] && command -v xmessage >/dev/null 2>&1; then
    xmessage -center -buttons "Finish:0" \
        "Demo setup program running as $0

It was expanded with its companions into $here.
The pre-setup waits until you press Finish, then removes them." 2>/dev/null || sleep 3
else
    echo "   (the demo setup ends in 3 seconds; the pre-setup waits for it)"
    sleep 3
fi
echo "== Demo setup program ends"
