#!/usr/bin/env bash
# scripts/macos-build.sh against a made-up NW.js bundle: installed into
# twice (the same bundle both times), then signed (and, in the dry run,
# notarized), and the result checked: a universal launcher, NW.js's
# executable untouched, the merged Info.plist, the signing order and the
# checks that follow it. In the cross run also the architectures CMake
# defaults to on a Mac.
#   bash tests/macos/bundle_check.sh           on a Mac: ad-hoc signed for real
#   bash tests/macos/bundle_check.sh --cross   on Linux: the cross-build and dry run
# Strict mode (set -euo pipefail) comes from common.sh.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
HERE=$ROOT/tests/macos
mode=""  # or --cross
if [ "${1:-}" = --cross ]; then
  mode=--cross
  install_missing python3 python3-yaml llvm-14
  identity="Developer ID Application: Example Team (EXAMPLE123)"
  code=stand-in
  project_plist=$BUILD/macos-x86_64/Info.plist
  archs_of() { llvm-lipo-14 -archs "$1"; }
else
  identity=-
  code=/usr/bin/true
  project_plist=$BUILD/macos-release/bundle/X.app/Contents/Info.plist
  archs_of() { lipo -archs "$1"; }
fi

fail() {
  echo "bundle check: $*" >&2
  exit 1
}

# The architectures CMake defaults to on a Mac: both for a release (tests
# off), the Mac's own for a test build. The cache holds them on any system.
if [ -n "$mode" ]; then
  for tests in OFF ON; do
    folder=$BUILD/macos-architectures-$tests
    cmake -S "$ROOT" -B "$folder" -G Ninja -DNUVRA_TESTS=$tests -DNUVRA_APP_SHELL=OFF >/dev/null
    architectures=$(sed -n 's/^CMAKE_OSX_ARCHITECTURES:STRING=//p' "$folder/CMakeCache.txt")
    expected=""
    [ $tests = ON ] || expected="x86_64;arm64"
    [ "$architectures" = "$expected" ] ||
      fail "with the tests $tests CMake defaults to the architectures '$architectures', not '$expected'"
  done
fi

WORK=$BUILD/macos-bundle-check
APP=$WORK/Example.app
rm -rf "$WORK"
mkdir -p "$WORK"
python3 "$HERE/make_nwjs_bundle.py" "$APP" "$code"
cp "$APP/Contents/Info.plist" "$WORK/original.plist"
cp "$APP/Contents/MacOS/vidadove" "$WORK/vidadove"
cat > "$WORK/nwjs.entitlements" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>com.apple.security.cs.allow-jit</key>
  <true/>
</dict>
</plist>
PLIST

# Every file of the bundle with its content's checksum, links as links.
snapshot() {
  (cd "$APP" && find . -type f -exec cksum {} + | sort &&
    find . -type l -exec sh -c 'for l; do echo "$l -> $(readlink "$l")"; done' sh {} + | sort)
}

bash "$ROOT/scripts/macos-build.sh" $mode --into "$APP" >/dev/null
snapshot > "$WORK/first"
bash "$ROOT/scripts/macos-build.sh" $mode --into "$APP" >/dev/null
snapshot > "$WORK/second"
diff "$WORK/first" "$WORK/second" >&2 || fail "a second --into gave another bundle"
cmp -s "$APP/Contents/MacOS/vidadove" "$WORK/vidadove" || fail "--into changed NW.js's vidadove"
archs=$(echo $(archs_of "$APP/Contents/MacOS/nuvradevtools"))
[ "$archs" = "x86_64 arm64" ] || fail "the installed launcher is not universal (slices: $archs)"
if [ -z "$mode" ]; then
  [ -f "$APP/Contents/Frameworks/libnuvraappshell.dylib" ] || fail "the module was not installed"
else
  [ ! -e "$APP/Contents/Frameworks/libnuvraappshell.dylib" ] || fail "a module was installed by the cross-build"
fi

sign=(--sign "$identity" --entitlements "$WORK/nwjs.entitlements")
notarized=no
if [ -n "$mode" ]; then
  sign+=(--notarize example-profile)
  notarized=yes
fi
bash "$ROOT/scripts/macos-build.sh" $mode --into "$APP" "${sign[@]}" > "$WORK/commands"
python3 "$HERE/check_bundle.py" "$APP" "$WORK/original.plist" "$project_plist" "$WORK/commands" \
  "$identity" "$WORK/nwjs.entitlements" "$notarized" || fail "see above; the commands: $WORK/commands"
if [ -z "$mode" ]; then
  codesign --verify --deep --strict --verbose=2 "$APP"
fi
echo "bundle check: OK (universal launcher, merged Info.plist, $(grep -c '^codesign --force' "$WORK/commands") pieces signed inside out${mode:+, dry run})"
