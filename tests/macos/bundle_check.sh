#!/usr/bin/env bash
# scripts/macos-build.sh against a made-up NW.js bundle: installed into
# twice (the same bundle both times), then signed with one kind's
# entitlements given, put in a disk image (and, in the dry run, both
# notarized), and the result checked: a universal launcher, NW.js's
# executable untouched, the merged Info.plist, the signing order, each
# piece's options and entitlements, and the checks that follow.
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
  archs_of() { llvm-lipo-14 -archs "$1"; }
else
  identity=-
  code=/usr/bin/true
  archs_of() { lipo -archs "$1"; }
fi

# The build first, where its progress shows (Zig's fetch is large, and the
# cross-builds take minutes); the script's runs below reuse it.
if [ -n "$mode" ]; then
  echo "The macOS cross-build (scripts/macos-check.sh: Zig fetched once, both slices built)"
  bash "$ROOT/scripts/macos-check.sh"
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
archs=$(echo $(archs_of "$APP/Contents/MacOS/nuvradevtools"))
[ "$archs" = "x86_64 arm64" ] || fail "the installed launcher is not universal (slices: $archs)"
if [ -z "$mode" ]; then
  [ -f "$APP/Contents/Frameworks/libnuvraappshell.dylib" ] || fail "the module was not installed"
else
  [ ! -e "$APP/Contents/Frameworks/libnuvraappshell.dylib" ] || fail "a module was installed by the cross-build"
fi

sign=(--sign "$identity" --entitlements "renderer=$WORK/renderer.entitlements" --dmg)
notarized=no
if [ -n "$mode" ]; then
  sign+=(--notarize example-profile)
  notarized=yes
fi
bash "$ROOT/scripts/macos-build.sh" $mode "${into[@]}" "${sign[@]}" > "$WORK/commands"
python3 "$HERE/check_bundle.py" "$APP" "$WORK/commands" "$identity" "$WORK/renderer.entitlements" \
  "$notarized" yes || fail "see above; the commands: $WORK/commands"
if [ -z "$mode" ]; then
  codesign --verify --deep --strict --verbose=2 "$APP"
fi
if [ -n "$mode" ]; then
  # Ad hoc: the same signing order without the hardened runtime or a
  # timestamp, and a disk image.
  bash "$ROOT/scripts/macos-build.sh" $mode "${into[@]}" --sign - \
    --entitlements "renderer=$WORK/renderer.entitlements" --dmg > "$WORK/ad-hoc-commands"
  python3 "$HERE/check_bundle.py" "$APP" "$WORK/ad-hoc-commands" - "$WORK/renderer.entitlements" no yes ||
    fail "see above; the ad-hoc commands: $WORK/ad-hoc-commands"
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

echo "bundle check: OK (universal launcher, merged Info.plist, $(grep -c '^codesign --force' "$WORK/commands") pieces signed inside out, a disk image${mode:+, dry run})"
