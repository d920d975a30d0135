#!/bin/sh
# Runs a command of the tool and succeeds when it did not end silently with success: status 4
# with a warning, or status 0 with the warning that the recursion's answer was passed over.
said=$("$@" 2>&1 >/dev/null)
status=$?
if [ "$status" -eq 4 ] && [ -n "$said" ]; then exit 0; fi
if [ "$status" -eq 0 ] && printf '%s\n' "$said" | grep -q "warning: the recursion's answer was not trusted"; then exit 0; fi
printf 'status %s, standard error:\n%s\n' "$status" "$said"
exit 1
