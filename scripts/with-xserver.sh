#!/usr/bin/env bash
# Runs a command on an X server (Xvfb) of its own and ends the server after it; the exit code is the
# command's. With -s, the server's arguments (default: a 1280x1024 screen of 24 bits). Keys do not
# repeat on it (-r): a tap is one key however long a busy machine takes between its press and release.
#
#   scripts/with-xserver.sh build/tests/app/test_app --gtest_filter='DragOut.*'
#   scripts/with-xserver.sh -s '-screen 0 800x600x24' xdpyinfo
#
# The display number is one that no other run uses: numbers 200 to 999 are taken through a lock
# file of ours each (/tmp/korvex-xlocks/<n>.lock, flock), held until the server has ended, so a
# number whose server is still shutting down is never given out. Numbers that still have an X lock
# file or socket in /tmp are passed over. tests/common/xserver.cpp takes numbers the same way.
set -u

server_args=(-screen 0 1280x1024x24)
if [ "${1:-}" = -s ]; then
  read -r -a server_args <<<"${2:-}"
  shift 2 || true
fi
if [ $# -eq 0 ]; then
  echo "usage: $0 [-s 'server arguments'] command [argument...]" >&2
  exit 2
fi
for tool in Xvfb flock; do
  if ! command -v "$tool" >/dev/null; then
    echo "$0: $tool is missing (scripts/setup.sh --tests installs it)" >&2
    exit 2
  fi
done

locks=/tmp/korvex-xlocks
first=200
count=800
mkdir -p "$locks" 2>/dev/null && chmod 1777 "$locks" 2>/dev/null

server=
command_pid=
# Ends the server, waits until it has gone and only then lets go of the number.
stop_server() {
  if [ -n "$server" ]; then
    kill -TERM "$server" 2>/dev/null
    for _ in $(seq 50); do
      kill -0 "$server" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    server=
  fi
  exec 9<&-
}
finish() {
  if [ -n "$command_pid" ]; then
    kill -TERM "$command_pid" 2>/dev/null
    wait "$command_pid" 2>/dev/null
  fi
  stop_server
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# True while something else has the display: its X lock file or socket is there.
taken() { [ -e "/tmp/.X$1-lock" ] || [ -e "/tmp/.X11-unix/X$1" ]; }

# True when the server started for display $1 answers: it is alive, the X lock file names it and a
# client can connect.
answers() {
  local owner=
  kill -0 "$server" 2>/dev/null || return 1
  read -r owner 2>/dev/null <"/tmp/.X$1-lock" || return 1
  [ "$owner" = "$server" ] || return 1
  if command -v xdpyinfo >/dev/null; then
    xdpyinfo -display ":$1" >/dev/null 2>&1
  else
    [ -S "/tmp/.X11-unix/X$1" ]
  fi
}

offset=$(((RANDOM * 32768 + RANDOM + $$) % count))
display=
failures=0
last_log=
for ((i = 0; i < count && failures < 10; i++)); do
  n=$((first + (offset + i) % count))
  taken "$n" && continue
  lock="$locks/$n.lock"
  [ -e "$lock" ] || : >>"$lock" 2>/dev/null
  { exec 9<"$lock"; } 2>/dev/null || continue
  if ! flock -n 9; then
    exec 9<&-
    continue
  fi
  # Looked at once more now that the number is ours: a server may have ended just before.
  if taken "$n"; then
    exec 9<&-
    continue
  fi
  # The server keeps the number's lock open too, so that it stays taken while a server outlives us.
  last_log="$locks/$n.log"
  # Without -noreset the server resets whenever its last client goes, and drops the connections
  # that are being made at that moment.
  Xvfb ":$n" "${server_args[@]}" -nolisten tcp -noreset -r </dev/null >/dev/null 2>"$last_log" &
  server=$!
  for _ in $(seq 300); do
    answers "$n" && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  if answers "$n"; then
    display=":$n"
    break
  fi
  stop_server
  failures=$((failures + 1))
done
if [ -z "$display" ]; then
  echo "$0: no X server could be started" >&2
  [ -n "$last_log" ] && tail -n 5 "$last_log" >&2
  exit 1
fi

# The command runs in the background so that a signal to us ends it and the server at once; it
# keeps our standard input.
exec 8<&0
DISPLAY=$display "$@" <&8 8<&- 9<&- &
command_pid=$!
wait "$command_pid"
rc=$?
command_pid=
exit $rc
