#!/usr/bin/env bash
# memcheck_first_stage.sh STAGED_BUNDLE FAKE_APP: runs one first stage,
# opened with a document, under valgrind's memcheck on a private X server.
# The toolkit module is not instrumented in the sanitizer build, so this is
# where its memory use is checked. Fails on any memcheck error. Run it in a
# PID namespace of its own (see tests/CMakeLists.txt): the daemon stage the
# first stage starts runs its clean-up.
set -euo pipefail
staged=$1 fake_app=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/nuvra-vg-XXXXXX)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
macos=$work/X.app/Contents/MacOS
cp -R "$staged" "$work/X.app"
mkdir -p "$work/X.app/Contents/Resources/app.nw" "$work/home" "$work/t"
cp "$fake_app" "$macos/vidadove"
echo '{"version": "1"}' > "$work/X.app/Contents/Resources/app.nw/package.json"
bash "$here/../scripts/gnustep-folders.sh" "$work/gnustep"

exec 3< <(exec Xvfb -displayfd 4 -nolisten tcp 4>&1 >/dev/null 2>&1)
xvfb=$!
read -r display <&3

status=0
timeout 120 env -i PATH=/usr/bin:/bin HOME="$work/home" TMP="$work/t" DISPLAY=":$display" \
  GNUSTEP_CONFIG_FILE="$work/gnustep/GNUstep.conf" \
  valgrind --error-exitcode=99 --suppressions="$here/valgrind.supp" --leak-check=no \
  "$macos/nuvradevtools" "$work/document.json" >/dev/null 2>"$work/valgrind.log" || status=$?
log="$work/home/Library/Application Support/NUVRA-Vidadove/NUVRAappLog/launcher.log"
if [ "$status" -ne 0 ] || ! grep -q "启动守护进程成功" "$log"; then
  cat "$work/valgrind.log" "$log" >&2 || true
  echo "first stage under memcheck: FAILED (status $status)" >&2
  exit 1
fi
grep "ERROR SUMMARY" "$work/valgrind.log"
# Let the daemon stage finish before the folder goes.
finished=
for _ in $(seq 100); do
  grep -q "发现子进程" "$log" && { finished=1; break; }
  sleep 0.1
done
if [ -z "$finished" ]; then
  echo "first stage under memcheck: FAILED (the daemon stage wrote no final line in 10 s)" >&2
  exit 1
fi
