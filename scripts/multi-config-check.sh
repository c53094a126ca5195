#!/usr/bin/env bash
# A multi-config generator (Ninja Multi-Config here; Xcode on a Mac works
# the same way) builds, stages and installs the bundle: the configuration is
# chosen at build and install time, not by CMAKE_BUILD_TYPE. Built without
# the tests, as a release is.
# Strict mode (set -euo pipefail) comes from common.sh.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing "${PACKAGES[@]}"
MULTI=$BUILD/multi-config
cmake -S "$ROOT" -B "$MULTI" -G "Ninja Multi-Config" -DNUVRA_TESTS=OFF >/dev/null
# The generator's default configuration (Debug), which the install step's
# own default (Release) is not.
rm -rf "$MULTI/staged" "$MULTI/installed"
cmake --build "$MULTI" --target staged_bundle >/dev/null
cmake --install "$MULTI" --config Debug --prefix "$MULTI/installed/X.app/Contents" >/dev/null
for bundle in "$MULTI/staged/X.app" "$MULTI/installed/X.app"; do
  for file in MacOS/nuvradevtools MacOS/libnuvraappshell.so; do
    if [ ! -f "$bundle/Contents/$file" ]; then
      echo "multi-config: $bundle/Contents/$file is missing" >&2
      exit 1
    fi
  done
done
# Without the tests (a release build) none of the development tools is
# even a target.
if tools=$(ninja -C "$MULTI" -f build-Debug.ninja -t targets all |
           grep -Eo '^[^:]*\b(demo_vidadove|ns_init|bare_spawn|scan_table|log_lines|bare_gnustep)\b'); then
  echo "multi-config: a build without tests makes development tools: $tools" >&2
  exit 1
fi
echo "multi-config: Ninja Multi-Config builds, stages and installs the bundle, without the development tools"
