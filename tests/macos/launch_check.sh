#!/usr/bin/env bash
# launch_check.sh APP DOCUMENT [NS_INIT]
# Opens the bundle APP with DOCUMENT as a user does, and checks the whole
# launch from the logs: the open-file event, the daemon stage started with
# the document, the application given it, the daemon stage renamed, the
# clean-up's kill of the helper left behind, and the final line. APP's
# NW.js executable is the demo application (demo/demo_vidadove.cc), with a
# copy of it as "nuvradevtools Helper" beside it.
#
# On a Mac, `open -a APP DOCUMENT`, as Finder opens it. On Linux the first
# stage is started as the system starts it (from /, the document its
# argument, which GNUstep delivers as an open-file event), in a private PID
# namespace whose process 1 is NS_INIT, so that the clean-up signals only
# the launch's own processes; DISPLAY must name an X server. Only the way
# the bundle is opened differs.
#
# The logs are those of the user running it: HOME's Application Support
# folder, removed first. Written for the bash 3.2 of macOS.
set -euo pipefail
app=$1 document=$2 ns_init=${3:-}
logs="$HOME/Library/Application Support/NUVRA-Vidadove/NUVRAappLog"

if [ "$(uname -s)" = Linux ] && [ "${NUVRA_INSIDE_NAMESPACE:-}" != 1 ]; then
  [ -n "$ns_init" ] || { echo "launch check: on Linux give NS_INIT, process 1 of its namespace" >&2; exit 2; }
  rm -rf "$logs"
  exec env NUVRA_INSIDE_NAMESPACE=1 unshare --pid --fork --mount-proc "$ns_init" bash "$0" "$@"
fi

fail() {
  echo "launch check: $*" >&2
  for log in launcher.log stdout.log stderr.log; do
    echo "== $log" >&2
    cat "$logs/$log" >&2 2>/dev/null || echo "(none)" >&2
  done
  exit 1
}

if [ "$(uname -s)" = Darwin ]; then
  rm -rf "$logs"
  open -a "$app" "$document"
else
  (cd / && "$app/Contents/MacOS/nuvradevtools" "$document" >/dev/null) ||
    fail "the first stage ended with status $?"
fi

finished=0
for _ in $(seq 600); do
  if grep -q "发现子进程" "$logs/launcher.log" 2>/dev/null; then
    finished=1
    break
  fi
  sleep 0.1
done
[ "$finished" -eq 1 ] || fail "the daemon stage wrote no final line within 60 s"

log=$(cat "$logs/launcher.log")
out=$(cat "$logs/stdout.log")
expect() {  # expect WHAT TEXT PATTERN: PATTERN (a fixed string) is in TEXT
  case $2 in
    *"$3"*) ;;
    *) fail "no $1: \"$3\"" ;;
  esac
}
expect "open-file line" "$log" "应用打开文件: $document"
expect "daemon stage's start" "$log" "启动守护进程成功, pid: "
expect "document handed over" "$log" "Open File: $document"
expect "application's start" "$log" "启动NW.js进程成功, pid: "
expect "kill of the helper left behind" "$log" "Kill Process nuvradevtools Helper success with pid"
expect "final line without an error" "$log" "秒: <nil>"
expect "document in the application's arguments" "$out" "--opened-file=$document"
expect "document in the application's environment" "$out" "NUVRAVIDADOVE_OPEN_FILE=$document"
expect "daemon stage renamed in the process list" "$out" "its parent's command: nuvradevtools Daemon"
echo "launch check: OK ($app opened with $document: the document handed over, the daemon stage renamed, the helper terminated, the final line written)"
