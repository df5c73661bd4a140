#!/usr/bin/env bash
# Runs a command on a virtual X display of its own, so window suites that move
# the pointer (drags) can run side by side instead of taking turns on one
# display. Xvfb picks a free display number itself (-displayfd), which leaves
# no race between suites started at the same moment.
set -euo pipefail
ready=$(mktemp -u)
mkfifo "$ready"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -f "$ready"' EXIT
# A suite stopped from outside (a test timeout) ends, and takes its display down.
child=
trap '[ -n "$child" ] && kill "$child" 2>/dev/null; exit 143' TERM INT
display=
read -r display <"$ready" || true
if [ -z "$display" ]; then
  echo "own_display: the virtual display did not start" >&2
  exit 1
fi
DISPLAY=":$display" "$@" &
child=$!
wait "$child"
