#!/usr/bin/env bash
# Runs the monitor with COM1 on the scale simulator, both from the folder $1,
# and ends them together: when the window is closed, on Ctrl-C, and on
# SIGTERM or SIGHUP to this script. Exits with the monitor's status, which is
# 0 after a close or one of these signals.
set -uo pipefail
bin=$1

link=$(mktemp -u /tmp/flowscale-sim.XXXXXX)
"$bin/flowscale-sim" --link "$link" &
sim=$!
trap 'kill -TERM "$sim" 2>/dev/null; wait "$sim"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done

FLOWSCALE_COM1=$link "$bin/flowscale" &
monitor=$!
stopping=false
stopped=false
trap 'stopping=true; stopped=true; kill -TERM "$monitor" 2>/dev/null' INT TERM HUP
# A trapped signal ends a wait early: then wait again for the monitor's own
# status.
while :; do
    stopping=false
    wait "$monitor"
    status=$?
    $stopping || break
done
# Stopped as asked: the monitor's own 0; or 128 + the signal, when it ended by
# one before it had its handlers; or, when it ended just as the trap ran,
# bash's answer for a child it has reaped and no longer knows (127, or -1).
if $stopped; then
    case $status in
    127 | 129 | 130 | 143 | -1) status=0 ;;
    esac
fi
exit "$status"
