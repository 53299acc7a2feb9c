#!/usr/bin/env bash
# Runs a command with an accessibility bus on the current session bus (start it under
# dbus-run-session), as a desktop with a screen reader has one.
set -u
/usr/libexec/at-spi-bus-launcher --launch-immediately &
launcher=$!
sleep 1
"$@"
status=$?
kill "$launcher" 2>/dev/null
wait "$launcher" 2>/dev/null
exit $status
