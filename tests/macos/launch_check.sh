#!/usr/bin/env bash
# launch_check.sh APP DOCUMENT [NS_INIT]
# Opens the bundle APP with DOCUMENT as a user does (scripts/open-bundle.sh:
# on a Mac through `open -a`; on Linux as the system starts it, in a private
# PID namespace whose process 1 is NS_INIT, DISPLAY naming an X server), and
# checks the whole launch from the logs: the open-file event, the daemon
# stage started with the document, the application given it, the daemon
# stage renamed, the clean-up's kill of the helper left behind, and the
# final line. APP's NW.js executable is the demo application
# (demo/demo_vidadove.cc), with a copy of it as "nuvradevtools Helper"
# beside it.
#
# The logs are those of the user running it: HOME's Application Support
# folder, removed first. Written for the bash 3.2 of macOS.
#
#   launch_check.sh --logs-only APP DOCUMENT
#       checks the logs there now as those of APP opened with DOCUMENT,
#       without opening anything (the check's own tests).
set -euo pipefail
# A CDPATH from the user's profile makes cd print the folder it went to,
# and $(cd DIR && pwd) then holds two lines.
unset CDPATH
logs_only=0
[ "${1:-}" != --logs-only ] || { logs_only=1; shift; }
app=$1 document=$2 ns_init=${3:--}
here=$(cd "$(dirname "$0")" && pwd)
logs="$HOME/Library/Application Support/NUVRA-Vidadove/NUVRAappLog"

fail() {
  echo "launch check: $*" >&2
  for log in launcher.log stdout.log stderr.log; do
    echo "== $log" >&2
    cat "$logs/$log" >&2 2>/dev/null || echo "(none)" >&2
  done
  exit 1
}

# A Mac hands the document over by its path with every link resolved
# (/tmp is /private/tmp there).
if [ "$(uname -s)" = Darwin ] && [ -d "$(dirname "$document")" ]; then
  document="$(cd -P "$(dirname "$document")" && pwd -P)/$(basename "$document")"
fi
if [ "$logs_only" -eq 0 ]; then
  rm -rf "$logs"
  bash "$here/../../scripts/open-bundle.sh" "$app" "$logs/launcher.log" "$ns_init" "$document" ||
    fail "the launch did not finish (see above)"
fi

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
