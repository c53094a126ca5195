#!/usr/bin/env bash
# open-bundle.sh APP LAUNCHER_LOG NS_INIT [DOCUMENT...]
# Opens the bundle APP with the documents as a user does, and waits at most
# 60 s until the daemon stage has written its final line to LAUNCHER_LOG.
# Fails with its reason on standard error when the opening or the first
# stage ends with a status other than 0, or when no final line comes. The
# documents are passed as given: give absolute paths, as the system does.
#
# On a Mac: `open -a APP DOCUMENT...`, as Finder opens it (NS_INIT is not
# used: give "-").
# On Linux: the first stage started as the system starts it (from /, its
# standard output the null device, the documents its arguments, which
# GNUstep delivers as open-file events), in a private PID namespace whose
# process 1 is NS_INIT, so that the clean-up signals only the launch's own
# processes. HOME, DISPLAY and XAUTHORITY are passed on, nothing else of
# the environment. GNUstep gets a temporary folder and user folders of its
# own below a fresh folder in /tmp, removed at the end: nothing is written
# into the real home, and no lock is shared with another run.
#
# Used by the demo and the launch check. Written for the bash 3.2 of macOS.
set -euo pipefail
# A CDPATH from the user's profile makes cd print the folder it went to,
# and $(cd DIR && pwd) then holds two lines.
unset CDPATH
here=$(cd "$(dirname "$0")" && pwd)
app=$(cd "$1" && pwd) log=$2 ns_init=$3
shift 3
case $log in /*) ;; *) log=$PWD/$log ;; esac

fail() {
  echo "open-bundle: $*" >&2
  exit 1
}

await_final_line() {
  for _ in $(seq 600); do
    grep -q "发现子进程" "$log" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "the daemon stage wrote no final line within 60 s"
}

if [ "$(uname -s)" = Darwin ]; then
  open -a "$app" "$@" || fail "open ended with status $?"
  await_final_line
  exit 0
fi

if [ "${NUVRA_INSIDE_NAMESPACE:-}" = 1 ]; then
  unset NUVRA_INSIDE_NAMESPACE
  status=0
  (cd / && exec "$app/Contents/MacOS/nuvradevtools" "$@" >/dev/null) || status=$?
  [ "$status" -eq 0 ] || fail "the first stage ended with status $status"
  await_final_line
  exit 0
fi

[ -x "$ns_init" ] || fail "on Linux give NS_INIT, process 1 of the namespace (not \"$ns_init\")"
gnustep=$(mktemp -d /tmp/nuvra-open-XXXXXX)
trap 'rm -rf "$gnustep"' EXIT
mkdir "$gnustep/t"
bash "$here/gnustep-folders.sh" "$gnustep/user"
env -i PATH=/usr/bin:/bin HOME="$HOME" DISPLAY="${DISPLAY:-}" XAUTHORITY="${XAUTHORITY:-}" \
  TMP="$gnustep/t" GNUSTEP_CONFIG_FILE="$gnustep/user/GNUstep.conf" NUVRA_INSIDE_NAMESPACE=1 \
  unshare --pid --fork --mount-proc "$ns_init" bash "$here/open-bundle.sh" "$app" "$log" "$ns_init" "$@"
