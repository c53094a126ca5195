#!/usr/bin/env bash
# Every test: builds, then runs the unit and end-to-end tests through CTest.
# The end-to-end tests run in private PID namespaces, so they need root
# (through sudo otherwise).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing "${PACKAGES[@]}"
build
cd "$BUILD"
as_root ctest --output-on-failure -j "$(nproc)"

# The macOS x86-64 cross-build (compiles and links; nothing runs on macOS).
bash "$ROOT/scripts/macos-check.sh"
