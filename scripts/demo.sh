#!/usr/bin/env bash
# The main job: builds the launcher, lays out a demo bundle under build/,
# opens it with a sample document through the full two-stage launch, waits
# for the daemon stage to finish, and shows the logs.
#
# It runs in a private PID namespace (as root; through sudo otherwise), so
# that the daemon stage is adopted by a process 1 of its own and its
# clean-up of leftover processes is real without touching anything else.
# Strict mode (set -euo pipefail) comes from common.sh.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing "${PACKAGES[@]}"
build

DEMO=$BUILD/demo
BUNDLE=$DEMO/bundle/NUVRA-Vidadove.app
HOME_DIR=$DEMO/home
rm -rf "$HOME_DIR"
lay_out_demo_bundle "$BUNDLE"
mkdir -p "$HOME_DIR/Documents"
DOCUMENT="$HOME_DIR/Documents/sample project.json"
echo '{}' > "$DOCUMENT"
LOGS="$HOME_DIR/Library/Application Support/NUVRA-Vidadove/NUVRAappLog"

echo "== opening $BUNDLE with \"$DOCUMENT\""
OPEN=(bash "$ROOT/scripts/open-bundle.sh" "$BUNDLE" "$LOGS/launcher.log"
      "$BUILD/tools/ns_init" "$DOCUMENT")
# Through env, so that sudo passes it on.
if [ -n "${DISPLAY:-}" ]; then
  as_root env HOME="$HOME_DIR" DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" "${OPEN[@]}"
else
  as_root env HOME="$HOME_DIR" xvfb-run -a "${OPEN[@]}"
fi

for log in launcher.log stdout.log stderr.log; do
  echo
  echo "== $log"
  cat "$LOGS/$log"
done
