#!/usr/bin/env bash
# scripts/macos-build.sh against a made-up NW.js bundle: installed into
# twice (the same bundle both times), the universal launcher, NW.js's
# executable untouched and the product's bundle checked; then each printed
# plan (the install; ad hoc with the image; Developer ID alone, notarized,
# and notarized with the image) compared with its checked-in transcript,
# and what was signed read back; a bundle with NW.js's stock identifier
# refused unchanged.
#   bash tests/macos/bundle_check.sh           on a Mac: the real tools
#   bash tests/macos/bundle_check.sh --cross   on Linux: the cross-build,
#       the script's real path with the stand-ins for Apple's tools
#       (tests/macos/stand-ins/), one plan as a dry run too, and a table of
#       failures each of which must end the script with a line naming it
# Strict mode (set -euo pipefail) comes from common.sh.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
source "$ROOT/scripts/macos-slice-check.sh"
HERE=$ROOT/tests/macos
mode=()  # or --cross --run-tools
if [ "${1:-}" = --cross ]; then
  mode=(--cross --run-tools)
  install_missing python3 python3-yaml llvm-14
  code=stand-in
  export PATH="$HERE/stand-ins:$PATH" NUVRA_RETRY_PAUSE=0
else
  code=/usr/bin/true
fi

# The build first, where its progress shows (Zig's fetch is large, and the
# cross-builds take minutes); the script's runs below reuse it.
if [ ${#mode[@]} -gt 0 ]; then
  echo "The macOS cross-build (scripts/macos-cross-build.sh: Zig fetched once, both slices built)"
  bash "$ROOT/scripts/macos-cross-build.sh"
fi

WORK=$BUILD/macos-bundle-check
APP=$WORK/Example.app
DIST=$BUILD/macos-dist
rm -rf "$WORK"
mkdir -p "$WORK"
python3 "$HERE/make_nwjs_bundle.py" "$APP" "$code"
if [ ${#mode[@]} -gt 0 ]; then
  # The cross-build has no module (it needs AppKit): a stand-in stands
  # where a Mac's install puts it, so that the plan signs what a Mac signs.
  mkdir -p "$APP/Contents/Frameworks"
  cp "$APP/Contents/MacOS/vidadove" "$APP/Contents/Frameworks/libnuvraappshell.dylib"
fi
# macos_build OPTION...: the script on the made-up bundle, the stand-ins'
# state and record fresh for each run.
macos_build() {
  rm -rf "$WORK/stand-in-state" "$WORK/stand-in-record"
  STAND_IN_STATE=$WORK/stand-in-state STAND_IN_RECORD=$WORK/stand-in-record \
    bash "$ROOT/scripts/macos-build.sh" ${mode[@]+"${mode[@]}"} "${into[@]}" "$@"
}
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

# The product's icon: an .icns file, its magic and its length.
python3 -c 'import sys; open(sys.argv[1], "wb").write(b"icns" + (16).to_bytes(4, "big") + b"ic07" + (8).to_bytes(4, "big"))' \
  "$WORK/product.icns"
into=(--into "$APP" --identifier com.nuvra.example --icon "$WORK/product.icns")
macos_build >/dev/null 2>"$WORK/install.err" || fail "the install failed: $(cat "$WORK/install.err")"
grep -q "removed the URL types the launcher can't handle: http, https, file" "$WORK/install.err" ||
  fail "the install did not say which URL types it removed: $(cat "$WORK/install.err")"
snapshot > "$WORK/first"
macos_build >/dev/null 2>&1
snapshot > "$WORK/second"
diff "$WORK/first" "$WORK/second" >&2 || fail "a second --into gave another bundle"
cmp -s "$APP/Contents/MacOS/vidadove" "$WORK/vidadove" || fail "--into changed NW.js's vidadove"
check_universal "$APP/Contents/MacOS/nuvradevtools"
if [ ${#mode[@]} -eq 0 ]; then
  [ -f "$APP/Contents/Frameworks/libnuvraappshell.dylib" ] || fail "the module was not installed"
else
  cmp -s "$APP/Contents/Frameworks/libnuvraappshell.dylib" "$APP/Contents/MacOS/vidadove" ||
    fail "a module was installed by the cross-build"
fi

python3 "$HERE/compare_bundle.py" identity "$APP" "$WORK/product.icns" || fail "see above"

# Each plan against its transcript (tests/macos/plans/NAME.txt), the tools
# run for real (on Linux the stand-ins).
# plan NAME OPTION...: macos-build.sh's plan for the options, checked.
plan() {
  local name=$1
  shift
  macos_build "$@" > "$WORK/$name.commands" 2> "$WORK/$name.err" ||
    fail "the $name run failed: $(cat "$WORK/$name.err"); its plan so far: $WORK/$name.commands"
  python3 "$HERE/compare_bundle.py" plan "$WORK/$name.commands" "$HERE/plans/$name.txt" \
    "$WORK" "$DIST" "$ROOT" || fail "see above; the plan: $WORK/$name.commands"
}
renderer=(--entitlements "renderer=$WORK/renderer.entitlements")
developer_id=(--sign "Developer ID Application: Example Team (EXAMPLE123)")
plan into
plan ad-hoc-dmg --sign - "${renderer[@]}" --dmg
# An ad-hoc build is for this Mac and its testers: never said to ship.
grep -q "never notarized or shipped" "$WORK/ad-hoc-dmg.err" &&
  ! grep -q -e "ships" -e "until it is notarized" "$WORK/ad-hoc-dmg.err" ||
  fail "the ad-hoc run says it ships or waits for notarization: $(cat "$WORK/ad-hoc-dmg.err")"
if [ ${#mode[@]} -gt 0 ]; then
  # The real path ran every tool of its plan as often as the plan shows it:
  # the stand-ins' record of the same run.
  for tool in plutil xattr codesign ditto hdiutil spctl; do
    [ "$(grep -c "^$tool " "$WORK/ad-hoc-dmg.commands")" -eq "$(grep -c "^$tool " "$WORK/stand-in-record")" ] ||
      fail "the ad-hoc-dmg run ran $tool otherwise than its plan shows: $(grep "^$tool " "$WORK/stand-in-record")"
  done
fi
# What was signed, read back: every piece's flags, identifier and
# entitlements (the renderer's given ones), the bundle and the image.
python3 "$HERE/read_back.py" "$APP" "$DIST/Example.dmg" com.nuvra.example \
  --entitlements "renderer=$WORK/renderer.entitlements" >&2 || fail "see above"
if [ ${#mode[@]} -gt 0 ]; then
  plan developer-id "${developer_id[@]}" "${renderer[@]}"
  plan developer-id-notarized "${developer_id[@]}" --notarize example-profile
  plan developer-id-notarized-dmg "${developer_id[@]}" "${renderer[@]}" --notarize example-profile --dmg
  # The dry run prints the same plan and runs none of it.
  mode=(--cross)
  plan developer-id-notarized-dmg "${developer_id[@]}" "${renderer[@]}" --notarize example-profile --dmg
  mode=(--cross --run-tools)

  # Each failure ends the script, not 0, with a line naming the step; hdiutil
  # busy three times, then working, is no failure. FAILURE|SIGN|STATUS|LINE:
  # the stand-ins' failure asked for, --sign's identity and options (split
  # at spaces; "ID" is the Developer ID identity), the status and a line of
  # standard error.
  failures=(
    "notarization=Invalid|ID --notarize example-profile|1|notarization of $DIST/Example.zip: Invalid"
    "hdiutil-busy=3|- --dmg|0|trying again in 0 s (4 of 4)"
    "hdiutil-busy=4|- --dmg|1|this step failed (exit status 1, tried 4 times): hdiutil create"
    "codesign=libffmpeg|-|1|this step failed (exit status 1): codesign --force -s - $(printf %q "$APP/Contents/Frameworks/nwjs Framework.framework/Versions/136.0.7103.49/Libraries/libffmpeg.dylib")"
    "signing-plan=fails|-|1|the signing plan of $APP could not be made (see above): nothing was signed"
    "keychain=empty|ID|1|no codesigning identity \"Developer ID Application: Example Team (EXAMPLE123)\" in the keychain"
    # An identity as codesign takes it: its SHA-1 (any case), a part of its
    # name only it has; not a part two names share.
    "|0123456789abcdef0123456789abcdef01234567|0|Gatekeeper refuses"
    "|EXAMPLE123|0|Gatekeeper refuses"
    "|Example|1|\"Example\" matches 2 codesigning identities in the keychain"
  )
  for row in "${failures[@]}"; do
    IFS='|' read -r failure options status line <<<"$row"
    read -r -a sign <<<"$options"
    [ "${sign[0]}" != ID ] || sign=("${developer_id[1]}" "${sign[@]:1}")
    got=0
    STAND_IN_FAIL=$failure PYTHONPATH="$HERE/stand-ins/failing-plan" \
      macos_build --sign "${sign[@]}" > "$WORK/failure.commands" 2> "$WORK/failure.err" || got=$?
    [ "$got" -eq "$status" ] || fail "$failure: exit status $got, not $status: $(cat "$WORK/failure.err")"
    grep -q -F -- "$line" "$WORK/failure.err" || fail "$failure: no line \"$line\": $(cat "$WORK/failure.err")"
  done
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
if bash "$ROOT/scripts/macos-build.sh" ${mode[@]+"${mode[@]}"} --into "$STOCK" >/dev/null 2>"$WORK/stock.err"; then
  fail "a bundle with NW.js's stock identifier was installed into"
fi
grep -q "give it its own with --identifier" "$WORK/stock.err" || fail "no fix named: $(cat "$WORK/stock.err")"
APP=$STOCK snapshot | diff "$WORK/stock-before" - >&2 || fail "the refused bundle was changed"

# The bundle's pieces, without the disk image signed after them.
pieces=$(grep '^codesign --force' "$WORK/ad-hoc-dmg.commands" | grep -vc '\.dmg$')
stand_ins=""
[ ${#mode[@]} -eq 0 ] || stand_ins=", the stand-ins for Apple's tools, ${#failures[@]} runs of the failure table"
echo "bundle check: OK (universal launcher, the product's bundle, $pieces pieces signed inside out, a signed disk image, every plan its transcript, what was signed read back$stand_ins)"
