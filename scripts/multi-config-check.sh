#!/usr/bin/env bash
# A multi-config generator (Ninja Multi-Config here; Xcode on a Mac works
# the same way) builds, stages and installs the bundle: the configuration is
# chosen at build and install time, not by CMAKE_BUILD_TYPE.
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
echo "multi-config: Ninja Multi-Config builds, stages and installs the bundle"
