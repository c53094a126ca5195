#!/usr/bin/env bash
# Every test: builds, then runs the unit and end-to-end tests through CTest.
# The end-to-end tests run in private PID namespaces, so they need root
# (through sudo otherwise).
# Strict mode (set -euo pipefail) comes from common.sh.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing "${PACKAGES[@]}"
build
(cd "$ROOT" && as_root ctest --preset default -j "$(nproc)")

# The Mac workflow's launch check, here on GNUstep: a demo bundle opened
# with a document, checked from its logs, in a folder with a space.
LAUNCH="$BUILD/launch check"
rm -rf "$LAUNCH"
lay_out_demo_bundle "$LAUNCH/NUVRA-Vidadove.app"
mkdir -p "$LAUNCH/home"
echo '{}' > "$LAUNCH/a document.json"
as_root env HOME="$LAUNCH/home" xvfb-run -a bash "$ROOT/tests/macos/launch_check.sh" \
  "$LAUNCH/NUVRA-Vidadove.app" "$LAUNCH/a document.json" "$BUILD/tools/ns_init"

# The same tests again with AddressSanitizer and UBSan (leaks included).
configure asan
build_preset asan
(cd "$ROOT" && as_root ctest --preset asan -j "$(nproc)")

# Each fuzz target for a few seconds: they keep building and their seeds
# keep passing. Long runs are manual: bash fuzz/run.sh SECONDS.
bash "$ROOT/fuzz/run.sh" 5

# Every source file as clang-format writes it.
bash "$ROOT/scripts/format-check.sh"

# The shell module's Objective-C++ through clang too, as a Mac compiles it.
bash "$ROOT/scripts/shell-clang-check.sh"

# A multi-config generator builds, stages and installs the bundle too.
bash "$ROOT/scripts/multi-config-check.sh"

# The Mac's own script through the cross-build: the launcher for x86-64 and
# arm64 joined into a universal one (compiled and linked; nothing runs on
# macOS), installed into a made-up NW.js bundle, and the signing and
# notarization as a dry run; the Info.plist merge and signing order alone,
# and the Mac workflow's syntax.
install_missing python3 python3-yaml
# Bytecode caches would show as untracked files of the clone.
export PYTHONDONTWRITEBYTECODE=1
python3 -m unittest discover -s "$ROOT/tests/macos"
# A Mac user's python3 is the command-line tools' 3.9: where one is
# installed beside the system's (on the path, or kept by pyenv), the same
# tests under it (the workflow's needs PyYAML and is skipped without it).
for python39 in python3.9 "${PYENV_ROOT:-$HOME/.pyenv}"/versions/3.9*/bin/python3.9; do
  if "$python39" -c 'import sys; assert sys.version_info[:2] == (3, 9)' 2>/dev/null; then
    echo "The Mac script's Python tests under $("$python39" --version)"
    "$python39" -m unittest discover -s "$ROOT/tests/macos"
    break
  fi
done
bash "$ROOT/tests/macos/bundle_check.sh" --cross
