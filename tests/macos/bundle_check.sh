#!/usr/bin/env bash
# scripts/macos-build.sh against a made-up NW.js bundle: installed into
# twice (the same bundle both times), the universal launcher, NW.js's
# executable untouched and the product's bundle checked; then each printed
# plan (the install; ad hoc with the image; in the dry run Developer ID
# alone, notarized, and notarized with the image) compared with its
# checked-in transcript; and a bundle with NW.js's stock identifier refused
# unchanged.
#   bash tests/macos/bundle_check.sh           on a Mac: ad-hoc signed for real
#   bash tests/macos/bundle_check.sh --cross   on Linux: the cross-build and dry run
# Strict mode (set -euo pipefail) comes from common.sh.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
source "$ROOT/scripts/macos-slice-check.sh"
HERE=$ROOT/tests/macos
mode=""  # or --cross
if [ "${1:-}" = --cross ]; then
  mode=--cross
  install_missing python3 python3-yaml llvm-14
  code=stand-in
else
  code=/usr/bin/true
fi

# The build first, where its progress shows (Zig's fetch is large, and the
# cross-builds take minutes); the script's runs below reuse it.
if [ -n "$mode" ]; then
  echo "The macOS cross-build (scripts/macos-cross-build.sh: Zig fetched once, both slices built)"
  bash "$ROOT/scripts/macos-cross-build.sh"
fi

WORK=$BUILD/macos-bundle-check
APP=$WORK/Example.app
rm -rf "$WORK"
mkdir -p "$WORK"
python3 "$HERE/make_nwjs_bundle.py" "$APP" "$code"
cp "$APP/Contents/Info.plist" "$WORK/original.plist"
cp "$APP/Contents/MacOS/vidadove" "$WORK/vidadove"
# One kind's entitlements given, the others the project's defaults.
cat > "$WORK/renderer.entitlements" <<'PLIST'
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

into=(--into "$APP" --identifier com.nuvra.example)
bash "$ROOT/scripts/macos-build.sh" $mode "${into[@]}" >/dev/null 2>"$WORK/install.err" ||
  fail "the install failed: $(cat "$WORK/install.err")"
grep -q "removed the URL types the launcher can't handle: http, https, file" "$WORK/install.err" ||
  fail "the install did not say which URL types it removed: $(cat "$WORK/install.err")"
snapshot > "$WORK/first"
bash "$ROOT/scripts/macos-build.sh" $mode "${into[@]}" >/dev/null 2>&1
snapshot > "$WORK/second"
diff "$WORK/first" "$WORK/second" >&2 || fail "a second --into gave another bundle"
cmp -s "$APP/Contents/MacOS/vidadove" "$WORK/vidadove" || fail "--into changed NW.js's vidadove"
check_universal "$APP/Contents/MacOS/nuvradevtools"
if [ -z "$mode" ]; then
  [ -f "$APP/Contents/Frameworks/libnuvraappshell.dylib" ] || fail "the module was not installed"
else
  [ ! -e "$APP/Contents/Frameworks/libnuvraappshell.dylib" ] || fail "a module was installed by the cross-build"
fi

python3 "$HERE/compare_bundle.py" identity "$APP" || fail "see above"

# Each plan against its transcript (tests/macos/plans/NAME.txt). On a Mac
# the rows without notarization run for real and print the same plans.
# plan NAME OPTION...: macos-build.sh's plan for the options, checked.
plan() {
  local name=$1
  shift
  bash "$ROOT/scripts/macos-build.sh" $mode "${into[@]}" "$@" > "$WORK/$name.commands" 2> "$WORK/$name.err" ||
    fail "the $name run failed: $(cat "$WORK/$name.err"); its plan so far: $WORK/$name.commands"
  python3 "$HERE/compare_bundle.py" plan "$WORK/$name.commands" "$HERE/plans/$name.txt" \
    "$WORK" "$BUILD/macos-dist" "$ROOT" || fail "see above; the plan: $WORK/$name.commands"
}
renderer=(--entitlements "renderer=$WORK/renderer.entitlements")
plan into
plan ad-hoc-dmg --sign - "${renderer[@]}" --dmg
# An ad-hoc build is for this Mac and its testers: never said to ship.
grep -q "never notarized or shipped" "$WORK/ad-hoc-dmg.err" && ! grep -q "ships\|until it is notarized" "$WORK/ad-hoc-dmg.err" ||
  fail "the ad-hoc run says it ships or waits for notarization: $(cat "$WORK/ad-hoc-dmg.err")"
if [ -n "$mode" ]; then
  developer_id=(--sign "Developer ID Application: Example Team (EXAMPLE123)")
  plan developer-id "${developer_id[@]}" "${renderer[@]}"
  plan developer-id-notarized "${developer_id[@]}" --notarize example-profile
  plan developer-id-notarized-dmg "${developer_id[@]}" "${renderer[@]}" --notarize example-profile --dmg
else
  codesign --verify --deep --strict --verbose=2 "$APP"
fi

# A bundle still carrying NW.js's stock identifier, with none given: refused
# before anything is changed, with the fix named.
STOCK=$WORK/Stock.app
python3 "$HERE/make_nwjs_bundle.py" "$STOCK" "$code"
python3 - "$STOCK/Contents/Info.plist" <<'PYTHON'
import plistlib, sys
with open(sys.argv[1], "rb") as file:
    info = plistlib.load(file)
info["CFBundleIdentifier"] = "io.nwjs.nwjs"
with open(sys.argv[1], "wb") as file:
    plistlib.dump(info, file, fmt=plistlib.FMT_BINARY)
PYTHON
APP=$STOCK snapshot > "$WORK/stock-before"
if bash "$ROOT/scripts/macos-build.sh" $mode --into "$STOCK" >/dev/null 2>"$WORK/stock.err"; then
  fail "a bundle with NW.js's stock identifier was installed into"
fi
grep -q "give it its own with --identifier" "$WORK/stock.err" || fail "no fix named: $(cat "$WORK/stock.err")"
APP=$STOCK snapshot | diff "$WORK/stock-before" - >&2 || fail "the refused bundle was changed"

# The bundle's pieces, without the disk image signed after them.
pieces=$(grep '^codesign --force' "$WORK/ad-hoc-dmg.commands" | grep -vc '\.dmg$')
echo "bundle check: OK (universal launcher, the product's bundle, $pieces pieces signed inside out, a signed disk image, every plan its transcript${mode:+, dry run})"
