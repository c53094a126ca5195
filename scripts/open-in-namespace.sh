#!/usr/bin/env bash
# open-in-namespace.sh NS_INIT LAUNCHER LAUNCHER_LOG [ARGUMENT...]
# Starts LAUNCHER with the arguments as the system would open the bundle, in
# a private PID namespace whose process 1 is NS_INIT, and waits (at most
# 30 s) until the daemon stage has written its final line to LAUNCHER_LOG.
# HOME, TMP, DISPLAY and XAUTHORITY are passed on; everything else of the environment is
# left behind.
set -euo pipefail
ns_init=$1 launcher=$2 log=$3
shift 3
if [ "${NUVRA_INSIDE_NAMESPACE:-}" != 1 ]; then
  exec env -i PATH=/usr/bin:/bin HOME="$HOME" TMP="${TMP:-/tmp}" DISPLAY="${DISPLAY:-}" XAUTHORITY="${XAUTHORITY:-}" \
    NUVRA_INSIDE_NAMESPACE=1 unshare --pid --fork --mount-proc "$ns_init" "$0" \
    "$ns_init" "$launcher" "$log" "$@"
fi
unset NUVRA_INSIDE_NAMESPACE
"$launcher" "$@"
echo "first stage exited with status $?"
for _ in $(seq 300); do
  grep -q "发现子进程" "$log" 2>/dev/null && exit 0
  sleep 0.1
done
echo "the daemon stage did not finish within 30 s" >&2
exit 1
