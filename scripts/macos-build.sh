#!/usr/bin/env bash
# The launcher for a Mac, from the sources to a signed, notarized bundle.
#
#   bash scripts/macos-build.sh [--tests] [--into APP [--identifier ID]
#        [--name NAME] [--version VERSION] [--camera-usage TEXT]
#        [--microphone-usage TEXT] [--sign IDENTITY [--entitlements KIND=FILE]...
#        [--notarize PROFILE] [--dmg]]] [--cross]
#
# Without options: the release build, universal (x86_64 and arm64),
# macOS 11.0 or later, with the application-shell module, in
# build/macos-release/bundle/X.app (from the preset macos-release), checked:
# each slice's minimum system, the libraries it links, no path of this Mac.
#   --tests            first a build for this Mac's own architecture with the
#                      unit tests, and runs them (GoogleTest: Homebrew's, or
#                      NUVRA_GTEST_SOURCE_DIR=FOLDER of its sources)
#   --into APP         installs into the NW.js bundle APP (its NW.js
#                      executable Contents/MacOS/vidadove): the launcher as
#                      Contents/MacOS/nuvradevtools, the module in
#                      Contents/Frameworks, and makes it the product's: the
#                      Info.plist merged (the product's name, version,
#                      privacy texts and identifier; NW.js's URL types and
#                      browser keys removed), every nested bundle's
#                      identifier the product's, the localized
#                      InfoPlist.strings cleared of the framework's names,
#                      and the quarantine of a downloaded NW.js cleared
#   --identifier ID    the bundle's CFBundleIdentifier (otherwise the
#                      build's -DNUVRA_BUNDLE_IDENTIFIER when set, else the
#                      bundle's own; NW.js's stock io.nwjs.nwjs is refused)
#   --name NAME        the product's name and display name (otherwise the
#                      project's, cmake/Info.plist.in)
#   --version VERSION  the product's version (otherwise the version of the
#                      app package's package.json)
#   --camera-usage TEXT, --microphone-usage TEXT  the privacy texts macOS
#                      shows when the tools first use the camera or the
#                      microphone (otherwise the project's)
#   --sign IDENTITY    signs APP inside out, then verifies it. A Developer
#                      ID identity signs with the hardened runtime and a
#                      secure timestamp, as notarization needs; "-" makes
#                      an ad-hoc signature without them, for running on
#                      this Mac only
#   --entitlements KIND=FILE  FILE instead of the project's default for one
#                      kind of piece: main (the bundle and the launcher),
#                      nwjs (vidadove), renderer, gpu, plugin, helper (the
#                      other helper applications); the defaults are in
#                      scripts/entitlements/
#   --notarize PROFILE notarizes and staples APP, and zips it for shipping
#                      (once per Mac first: xcrun notarytool store-credentials
#                      PROFILE --apple-id ID --team-id TEAM --password PASSWORD)
#   --dmg              a signed disk image of APP with a link to
#                      /Applications, build/macos-dist/NAME.dmg, the way to
#                      ship (an image is not translocated); with --notarize
#                      the image is notarized and stapled too
#   --cross            on Linux: the same launcher through the Zig
#                      cross-build (no module: it needs AppKit), --into for
#                      real, and --sign, --notarize and --dmg as a dry run
#                      that prints the commands a Mac runs, one a line, in
#                      order
#
# Written for the bash 3.2 of macOS: an array that may be empty is expanded
# as ${a[@]+"${a[@]}"} (bash before 4.4 takes "${a[@]}" of an empty array
# for an unset variable under set -u).
#
# The commands run against the bundle (codesign, ditto, notarytool, stapler,
# spctl) are printed on standard output as they run, one a line; everything
# else goes to standard error.
# Strict mode (set -euo pipefail) comes from common.sh.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$ROOT/scripts/macos-slice-check.sh"

BUNDLE_TOOL=$ROOT/scripts/macos_bundle.py
DIST=$BUILD/macos-dist

say() { echo "macos-build: $*" >&2; }

usage() {
  sed -n '2,/^# Strict mode/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
}

KINDS="main nwjs renderer gpu plugin helper"
cross=0 tests=0 dmg=0 app="" identifier="" identity="" profile=""
signing=0 identifying=0
# What the product says of itself, for macos_bundle.py identify.
product=()
# KIND=FILE overrides, one a line.
entitlements=""
while [ $# -gt 0 ]; do
  case $1 in
    --cross) cross=1 ;;
    --tests) tests=1 ;;
    --dmg) dmg=1 ;;
    --into | --identifier | --sign | --entitlements | --notarize | --name | --version | \
      --camera-usage | --microphone-usage)
      [ $# -ge 2 ] || fail "$1 needs a value"
      case $1 in
        --name | --version | --camera-usage | --microphone-usage)
          [ -n "$2" ] || fail "$1 needs a value; it was given an empty one"
          product+=("$1" "$2") ;;
        --into) app=$2 ;;
        --identifier) identifier=$2 identifying=1 ;;
        --sign) identity=$2 signing=1 ;;
        --entitlements) entitlements="$entitlements$2
" ;;
        --notarize) profile=$2 ;;
      esac
      shift
      ;;
    -h | --help) usage ;;
    *) say "unknown option $1"; usage ;;
  esac
  shift
done

# The options that need others, before anything is built.
[ "$signing" -eq 0 ] || [ -n "$identity" ] ||
  fail "--sign needs an identity (\"-\" for an ad-hoc signature); it was given an empty one"
[ "$identifying" -eq 0 ] || [ -n "$identifier" ] || fail "--identifier needs an identifier; it was given an empty one"
[ -z "$identity" ] || [ -n "$app" ] || fail "--sign needs --into APP: it signs that bundle"
[ -z "$identifier" ] || [ -n "$app" ] || fail "--identifier needs --into APP: it names that bundle"
[ ${#product[@]} -eq 0 ] || [ -n "$app" ] || fail "${product[0]} needs --into APP: it describes that bundle"
case $identifier in
  io.nwjs.nwjs | io.nwjs.nwjs.*)
    fail "--identifier $identifier is NW.js's own: the application would share its identity with every NW.js on the Mac" ;;
esac
[ -z "$entitlements" ] || [ -n "$identity" ] || fail "--entitlements goes with --sign"
[ -z "$profile" ] || [ -n "$identity" ] || fail "--notarize needs --sign IDENTITY: Apple notarizes signed bundles only"
[ "$dmg" -eq 0 ] || [ -n "$identity" ] || fail "--dmg needs --sign IDENTITY: a disk image to ship is signed"
[ "$identity" != "-" ] || [ -z "$profile" ] ||
  fail "--notarize needs a Developer ID identity: Apple refuses ad-hoc signatures"
[ "$cross" -eq 0 ] || [ "$tests" -eq 0 ] ||
  fail "--tests runs the unit tests on a Mac; here scripts/test.sh runs every test"
while IFS= read -r override; do
  [ -n "$override" ] || continue
  case $override in
    *=*) ;;
    *) fail "--entitlements takes KIND=FILE, one of the kinds $KINDS: $override" ;;
  esac
  case " $KINDS " in
    *" ${override%%=*} "*) ;;
    *) fail "--entitlements: no kind ${override%%=*}; the kinds are $KINDS" ;;
  esac
  [ -f "${override#*=}" ] || fail "no entitlements file ${override#*=}"
done <<EOF_OVERRIDES
$entitlements
EOF_OVERRIDES
if [ -n "$app" ]; then
  [ -d "$app" ] || fail "no bundle $app"
  # The bundle itself, not a link to it: signed and imaged where it is.
  app=$(cd -P -- "$app" && pwd -P)
  [ -f "$app/Contents/MacOS/vidadove" ] ||
    fail "$app is not an NW.js bundle for this launcher: Contents/MacOS/vidadove, NW.js's executable, is missing"
  [ -f "$app/Contents/Info.plist" ] || fail "$app has no Contents/Info.plist"
  launcher_path=$app/Contents/MacOS/nuvradevtools
  if [ -L "$launcher_path" ] || { [ -e "$launcher_path" ] && [ ! -f "$launcher_path" ]; }; then
    fail "$launcher_path is a link or a folder: the launcher must be a file of the bundle's own"
  fi
  for writable in "$app/Contents" "$app/Contents/MacOS" "$app/Contents/Info.plist"; do
    [ -w "$writable" ] || fail "$writable is not writable: nothing was changed"
  done
  if [ -e "$app/Contents/Frameworks" ] && [ ! -w "$app/Contents/Frameworks" ]; then
    fail "$app/Contents/Frameworks is not writable: nothing was changed"
  fi
fi

# entitlements_for KIND: the entitlements file for that kind of piece: the
# one given with --entitlements KIND=FILE, else the project's default.
entitlements_for() {
  local override
  while IFS= read -r override; do
    [ "${override%%=*}" != "$1" ] || { echo "${override#*=}"; return; }
  done <<EOF_OVERRIDES
$entitlements
EOF_OVERRIDES
  echo "$ROOT/scripts/entitlements/$1.plist"
}

# check_tools: every tool this run needs, or what is missing and how to get it.
check_tools() {
  local missing=() hints=()
  if [ "$cross" -eq 1 ]; then
    [ "$(uname -s)" = Linux ] || fail "--cross is the Linux stand-in; on a Mac leave it out"
    command -v python3 >/dev/null || install_missing python3
    return
  fi
  [ "$(uname -s)" = Darwin ] || fail "this builds on a Mac; on Linux add --cross for the cross-build and dry run"
  if ! xcode-select -p >/dev/null 2>&1; then
    missing+=("Xcode's command-line tools")
    hints+=("xcode-select --install")
  fi
  local tool brew=()
  for tool in cmake ninja npm; do
    command -v "$tool" >/dev/null || { missing+=("$tool"); brew+=("$tool"); }
  done
  if [ ${#brew[@]} -gt 0 ]; then
    hints+=("brew install cmake ninja node   (Homebrew: https://brew.sh)")
  fi
  for tool in clang lipo codesign ditto python3 plutil; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    say "missing: ${missing[*]}"
    [ ${#hints[@]} -eq 0 ] || printf '  %s\n' "${hints[@]}" >&2
    exit 1
  fi
}

# show COMMAND...: the command on one line, shell-quoted.
show() {
  local line
  line=$(printf '%q ' "$@")
  echo "${line% }"
}

# run COMMAND...: shows the command, and runs it unless this is a dry run.
run() {
  show "$@"
  [ "$cross" -eq 1 ] || "$@"
}

# json_field KEY: KEY's value in the JSON object on standard input, or
# nothing.
json_field() {
  python3 -c 'import json, sys; print(json.load(sys.stdin).get(sys.argv[1], ""))' "$1" 2>/dev/null || true
}

# build_tests: this Mac's own architecture, with the unit tests, run (the
# preset macos-tests, in its folder).
build_tests() {
  local folder=$ROOT/build/macos-tests gtest=()
  [ -z "${NUVRA_GTEST_SOURCE_DIR:-}" ] || gtest=(-DNUVRA_GTEST_SOURCE_DIR="$NUVRA_GTEST_SOURCE_DIR")
  say "the unit tests, for $(uname -m) (GoogleTest: Homebrew's, brew install googletest, or NUVRA_GTEST_SOURCE_DIR=FOLDER)"
  (cd "$ROOT" && cmake --preset macos-tests ${gtest[@]+"${gtest[@]}"} >/dev/null)
  cmake --build "$folder"
  ctest --test-dir "$folder" --output-on-failure
  say "unit tests passed; the end-to-end tests need Linux's PID namespaces and run there (scripts/test.sh)"
}

# build_release: sets staged, the release laid out as a bundle's Contents
# (X.app: MacOS/nuvradevtools, Frameworks/ the module, Info.plist), which
# --into copies from; and minimum, the oldest macOS it declares. A Mac
# builds it with the preset macos-release; --cross gets it from the Zig
# cross-build, without the module.
build_release() {
  if [ "$cross" -eq 1 ]; then
    bash "$ROOT/scripts/macos-check.sh" >&2
    staged=$ROOT/build/macos/X.app
    say "the application-shell module needs AppKit and is not built here; a Mac builds it"
  else
    local folder=$ROOT/build/macos-release
    (cd "$ROOT" && cmake --preset macos-release >/dev/null)
    cmake --build "$folder"
    staged=$folder/bundle/X.app
    rm -rf "$staged"
    cmake --install "$folder" --strip --prefix "$staged/Contents" >/dev/null
  fi
  minimum=$(python3 -c 'import plistlib, sys; print(plistlib.load(open(sys.argv[1], "rb"))["LSMinimumSystemVersion"])' \
    "$staged/Contents/Info.plist") || fail "$staged/Contents/Info.plist declares no minimum system"
  if [ "$cross" -eq 0 ]; then
    check_release "$staged/Contents/MacOS/nuvradevtools" "$minimum"
    # The module links the Objective-C runtime and the system's frameworks
    # too: AppKit is its reason to be.
    check_release "$staged/Contents/Frameworks/libnuvraappshell.dylib" "$minimum" \
      /usr/lib/libobjc.A.dylib "/System/Library/Frameworks/*"
    say "release build: $staged (universal: $(lipo -archs "$staged/Contents/MacOS/nuvradevtools"), macOS $minimum or later)"
  fi
}

# identify_bundle APP [--check]: makes APP the product's (macos_bundle.py
# identify; with --check: only whether it can be).
identify_bundle() {
  local options=()
  [ -z "$identifier" ] || options=(--identifier "$identifier")
  [ -z "${2:-}" ] || options+=("$2")
  python3 "$BUNDLE_TOOL" identify ${options[@]+"${options[@]}"} ${product[@]+"${product[@]}"} \
    "$1" "$staged/Contents/Info.plist" || fail "nothing was changed in $1"
}

# install_into APP: from the staged release, the launcher, the module
# (where it was built), the product's identity, and the quarantine a
# downloaded NW.js carries on every file cleared (a quarantined build of
# one's own is refused at its first launch, and runs translocated). The
# same files give the same bundle, however often it runs. Whatever can be
# refused is refused before the first change.
install_into() {
  local macos=$1/Contents/MacOS frameworks=$1/Contents/Frameworks
  local module=$staged/Contents/Frameworks/libnuvraappshell.dylib
  identify_bundle "$1" --check
  cp -f "$staged/Contents/MacOS/nuvradevtools" "$macos/nuvradevtools.new"
  chmod 755 "$macos/nuvradevtools.new"
  mv -f "$macos/nuvradevtools.new" "$macos/nuvradevtools"
  local installed=launcher
  if [ -f "$module" ]; then
    mkdir -p "$frameworks"
    cp -f "$module" "$frameworks/libnuvraappshell.dylib"
    installed="launcher, module"
  fi
  identify_bundle "$1"
  [ "$cross" -eq 1 ] || plutil -lint "$1/Contents/Info.plist" >&2
  run xattr -dr com.apple.quarantine "$1"
  say "installed into $1 ($installed, the product's identity)"
}

# signing_options: codesign's options for this identity. A Developer ID
# signature gets the hardened runtime and a secure timestamp, which
# notarization needs. An ad-hoc one gets neither: it has no Team ID, so the
# hardened runtime's library validation would refuse NW.js its own
# framework, and it is never notarized.
signing_options() {
  if [ "$identity" = "-" ]; then
    echo "--force"
  else
    echo "--force --options runtime --timestamp"
  fi
}

# sign APP: every piece of code inside out, each with the same identity,
# never --deep (codesign's --deep gives nested code the outer options),
# each application with the entitlements of its kind; then the checks.
sign() {
  local options code kind entitled
  options=($(signing_options))
  # codesign refuses Finder information and resource forks ("detritus").
  run xattr -cr "$1"
  while IFS= read -r -d '' kind && IFS= read -r -d '' code; do
    entitled=()
    [ "$kind" = none ] || entitled=(--entitlements "$(entitlements_for "$kind")")
    run codesign "${options[@]}" ${entitled[@]+"${entitled[@]}"} -s "$identity" "$code"
  done < <(python3 "$BUNDLE_TOOL" signing-plan "$1")
  run codesign --verify --deep --strict --verbose=2 "$1"
  # Gatekeeper accepts a notarized bundle only; before that its verdict is
  # shown, not required.
  [ -z "$profile" ] || return 0
  if [ "$identity" = "-" ]; then
    run spctl -a -t exec -vv "$1" ||
      say "Gatekeeper refuses an ad-hoc signature: $1 is for this Mac and its testers, never notarized or shipped (open it once with Control-click > Open, or System Settings > Privacy & Security > Open Anyway)"
  else
    run spctl -a -t exec -vv "$1" || say "Gatekeeper refuses $1 until it is notarized"
  fi
}

# submit FILE: notarizes FILE (a zip of the bundle, or the disk image) and
# waits for Apple's verdict; fails unless it is accepted.
submit() {
  local result id status
  local command=(xcrun notarytool submit "$1" --keychain-profile "$profile" --wait --output-format json)
  show "${command[@]}"
  if [ "$cross" -eq 1 ]; then
    echo "$(show xcrun notarytool log SUBMISSION_ID --keychain-profile "$profile")  # when Apple does not accept it"
    return
  fi
  result=$("${command[@]}") ||
    say "notarytool submit failed (was xcrun notarytool store-credentials $profile run on this Mac?)"
  id=$(json_field id <<<"$result")
  status=$(json_field status <<<"$result")
  if [ "$status" != Accepted ]; then
    [ -z "$id" ] || run xcrun notarytool log "$id" --keychain-profile "$profile"
    fail "notarization of $1: ${status:-no result} ${result:+($result)}"
  fi
}

# notarize APP: upload, wait, staple, check, and the zip to ship made again
# from the stapled bundle (the ticket is on the bundle, not in the upload).
notarize() {
  local zip
  zip=$DIST/$(basename "$1" .app).zip
  # A dry run touches nothing but the bundle's install.
  [ "$cross" -eq 1 ] || { mkdir -p "$DIST" && rm -f "$zip"; }
  run ditto -c -k --keepParent "$1" "$zip"
  submit "$zip"
  run xcrun stapler staple "$1"
  run xcrun stapler validate "$1"
  run spctl -a -t exec -vv "$1"
  [ "$cross" -eq 1 ] || rm -f "$zip"
  if [ "$dmg" -eq 1 ]; then
    return  # the disk image is what ships
  fi
  run ditto -c -k --keepParent "$1" "$zip"
  if [ "$cross" -eq 1 ]; then
    say "dry run: a Mac ships $zip after these"
  else
    say "notarized and stapled; ship $zip"
  fi
}

# create_image NAME FOLDER IMAGE: hdiutil's image of FOLDER, tried again a
# few times: hosted runners' hdiutil fails at random ("Resource busy").
create_image() {
  local attempt
  for attempt in 1 2 3 4; do
    run hdiutil create -volname "$1" -srcfolder "$2" -fs HFS+ -ov -format UDZO "$3" && return 0
    [ "$attempt" -lt 4 ] || fail "hdiutil create failed $attempt times"
    say "hdiutil create failed; trying again in 10 s"
    sleep 10
  done
}

# disk_image APP: build/macos-dist/NAME.dmg holding APP and a link to
# /Applications, signed; with --notarize notarized and stapled itself, so
# that the image carries its own ticket. Opened from an image, the bundle
# is not translocated.
disk_image() {
  local name image staging
  name=$(basename "$1" .app)
  image=$DIST/$name.dmg
  staging=$DIST/$name.dmg-staging
  if [ "$cross" -eq 0 ]; then
    rm -rf "$staging" "$image"
    mkdir -p "$staging"
  fi
  run ditto "$1" "$staging/$name.app"
  run ln -s /Applications "$staging/Applications"
  create_image "$name" "$staging" "$image"
  [ "$cross" -eq 1 ] || rm -rf "$staging"
  # An image holds no code of its own: no hardened runtime, a timestamp for
  # a Developer ID signature.
  local options=(--force)
  [ "$identity" = "-" ] || options+=(--timestamp)
  run codesign "${options[@]}" -s "$identity" "$image"
  run codesign --verify --strict --verbose=2 "$image"
  if [ -n "$profile" ]; then
    submit "$image"
    run xcrun stapler staple "$image"
    run xcrun stapler validate "$image"
    run spctl -a -t open --context context:primary-signature -vv "$image"
  fi
  if [ "$identity" = "-" ]; then
    say "$([ "$cross" -eq 0 ] || echo "dry run: ")an ad-hoc image for this Mac and its testers, never notarized or shipped: $image"
  elif [ "$cross" -eq 1 ]; then
    say "dry run: a Mac ships $image after these"
  elif [ -n "$profile" ]; then
    say "notarized and stapled; ship $image"
  else
    say "signed, not notarized (for this Mac and testers): $image"
  fi
}

check_tools
fetch_simdjson_sources
[ "$tests" -eq 0 ] || build_tests
build_release
[ -z "$app" ] || install_into "$app"
if [ -n "$identity" ]; then
  [ "$cross" -eq 0 ] || say "dry run: the commands a Mac runs to sign${profile:+ and notarize} $app, in order"
  sign "$app"
fi
[ -z "$profile" ] || notarize "$app"
[ "$dmg" -eq 0 ] || disk_image "$app"
