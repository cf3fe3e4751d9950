#!/usr/bin/env bash
# Runs a command under a headless X server of its own and exits with the
# command's status, whatever becomes of the server.
#
#   scripts/with-xserver.sh [-s WIDTHxHEIGHTxDEPTH] command [arguments...]
#
# The server picks a free display number itself (-displayfd), so servers
# started side by side never race for one, listens on no TCP port and admits
# only clients with the cookie written here (XAUTHORITY). It does not reset
# when its last client leaves (-noreset): a client that connects during a
# reset is turned away, and test programs come and go all the time. It is
# ended when the command ends, and when this script is interrupted or
# terminated.
set -uo pipefail

screen=1920x1080x24
if [ "${1:-}" = "-s" ]; then
  screen="${2:?-s needs WIDTHxHEIGHTxDEPTH}"
  shift 2
fi
if [ $# -eq 0 ]; then
  echo "usage: $0 [-s WIDTHxHEIGHTxDEPTH] command [arguments...]" >&2
  exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/xserver.XXXXXX")" || exit 1
server=""
child=""

cleanup() {
  if [ -n "$child" ]; then
    kill -TERM "$child" 2>/dev/null
    wait "$child" 2>/dev/null
  fi
  if [ -n "$server" ]; then
    # The server may be gone already: that is no failure of the command.
    kill -TERM "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$work"
}
on_signal() {
  cleanup
  trap - "$1"
  kill -s "$1" $$
}
trap 'on_signal TERM' TERM
trap 'on_signal INT' INT
trap 'on_signal HUP' HUP

cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
export XAUTHORITY="$work/Xauthority"
# The server reads every cookie of its file, whatever display it names.
: >"$XAUTHORITY"
xauth -q -f "$XAUTHORITY" add :0 . "$cookie" || { cleanup; exit 1; }

mkfifo "$work/display" || { cleanup; exit 1; }
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset -auth "$XAUTHORITY" \
  3>"$work/display" >"$work/server.log" 2>&1 &
server=$!
display=""
read -r -t 60 display <"$work/display"
if ! [[ "$display" =~ ^[0-9]+$ ]]; then
  echo "$0: the X server did not start:" >&2
  cat "$work/server.log" >&2
  cleanup
  exit 1
fi
xauth -q -f "$XAUTHORITY" add ":$display" . "$cookie" || { cleanup; exit 1; }
export DISPLAY=":$display"

"$@" &
child=$!
wait "$child"
status=$?
child=""
state=""
[ -r "/proc/$server/stat" ] && read -r _ _ state _ <"/proc/$server/stat"
if [ -z "$state" ] || [ "$state" = Z ]; then
  echo "$0: the X server ended before the command:" >&2
  cat "$work/server.log" >&2
fi
cleanup
exit "$status"
