#!/bin/sh
# Prints its arguments and environment, then ends with the status in SHOW_EXIT (default 0).
for a in "$0" "$@"; do printf 'arg=%s\n' "$a"; done
env | sed 's/^/env=/'
exit "${SHOW_EXIT:-0}"
