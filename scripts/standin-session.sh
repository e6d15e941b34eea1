#!/usr/bin/env bash
# Runs the server on the user's desktop when a desktop answers on the
# session bus (the K desktop's services, or a desktop whose standard
# services the tools use: GNOME, Xfce, KDE, NetworkManager; see
# `qelo-desktop-standin probe`); otherwise on a private bus served by the stand-in desktop
# (the same bus stands in for the system bus), with the wex-* stand-ins
# first on PATH, and says so in one line on stderr. stdout stays the
# server's; the private bus and the stand-in end with the server, and also
# when this script dies by any signal, SIGKILL included (a watcher reads a
# pipe whose only writer is this script, and ends them at its end).
#
# Usage: scripts/standin-session.sh STANDIN TOOLS_DIR SERVER [ARGUMENT...]
#   STANDIN    the qelo-desktop-standin program
#   TOOLS_DIR  the folder holding the wex-dconfig and wex-am stand-ins
# Environment:
#   QELO_STANDIN             auto (default): the stand-in only when no desktop
#                            answers; 1: always; 0: never
#   QELO_STANDIN_GENERATION  the stand-in desktop's version ("31", "34", "36");
#                            the server is given a version file that says the
#                            same. Unset: both read the version file
#                            ($QELO_VERSION_FILE or /etc/tarvik-version).
set -euo pipefail
standin=$1 tools=$2; shift 2

# With options (--help, --version) the server needs no bus.
[ $# -gt 1 ] && exec "$@"
case ${QELO_STANDIN:-auto} in
  0) exec "$@" ;;
  1) ;;
  *)
    # The server's own default address when none is set.
    if DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-unix:path=/run/user/$(id -u)/bus} \
        "$standin" probe; then
      exec "$@"
    fi ;;
esac

state_dir=$(mktemp -d "${TMPDIR:-/tmp}/qelo-standin.XXXXXX")
bus_pid="" standin_pid="" server_pid=""
cleanup() {
  # The watcher is told the cleanup is ours (so it kills no pid that this
  # script has reaped), then its pipe ends and it ends too.
  { echo done >&5; exec 5>&-; } 2>/dev/null || true
  # Whichever has ended already is no failure. A signal may land between
  # the server's start and server_pid being set: jobs -p still names it,
  # and the wait below would otherwise wait for it (it reads our input).
  for pid in "$server_pid" "$standin_pid" "$bus_pid" $(jobs -p); do
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$state_dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# The watcher: fd 5 is the only writing end of its pipe and no child keeps
# a copy (every start below closes it), so the pipe ends when this script
# does, however it ends. The watcher ignores the signals a terminal or a
# client sends the whole group and outlives the script by that moment only.
watch() {
  trap '' INT TERM HUP
  local pids=() dir="" what value
  while read -r what value; do
    case $what in
      pid) pids+=("$value") ;;
      dir) dir=$value ;;
      done) pids=() dir="" ;;
    esac
  done
  [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true
  [ -z "$dir" ] || rm -rf "$dir"
}
exec 5> >(watch >&2)
echo "dir $state_dir" >&5

# Starts a program that reports its readiness on fd 4 and reads that line.
start() {
  exec 3< <(exec "$@" 4>&1 >&2 </dev/null 5>&-)
  started_pid=$!
  echo "pid $started_pid" >&5
  line=""
  read -r -t 10 line <&3 || true
  exec 3<&-
}

start dbus-daemon --session --nofork --nopidfile --print-address=4 2>"$state_dir/dbus-daemon.log"
bus_pid=$started_pid
if [ -z "$line" ]; then
  echo "qelo-mcp-servers: the private bus for the stand-in desktop did not start" >&2
  exit 1
fi
export DBUS_SESSION_BUS_ADDRESS=$line DBUS_SYSTEM_BUS_ADDRESS=$line
export QELO_STANDIN_DIR=$state_dir PATH="$tools:$PATH"
version_args=()
if [ -n "${QELO_STANDIN_GENERATION:-}" ]; then
  printf 'Version=%s\n' "$QELO_STANDIN_GENERATION" > "$state_dir/tarvik-version"
  export QELO_VERSION_FILE=$state_dir/tarvik-version
  version_args=(--generation "$QELO_STANDIN_GENERATION")
fi
start "$standin" serve "${version_args[@]}" --ready-fd 4
standin_pid=$started_pid
if [ "${line%% *}" != ready ]; then
  echo "qelo-mcp-servers: the stand-in desktop did not start" >&2
  exit 1
fi
echo "qelo-mcp-servers: no desktop services on the session bus; using the stand-in desktop" \
  "(version \"${line#ready }\") on a private bus; to see it:" \
  "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS $standin status" >&2
# In the background so that a signal's trap runs at once (bash runs traps
# only after a foreground command ends); stdin is passed on explicitly.
rc=0
"$@" 5>&- <&0 &
server_pid=$!
wait "$server_pid" || rc=$?
server_pid=""  # reaped: its number may be another process's by now
exit "$rc"
