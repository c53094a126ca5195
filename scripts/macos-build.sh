#!/usr/bin/env bash
# The launcher for a Mac, from the sources to a signed, notarized bundle.
#
#   bash scripts/macos-build.sh [--tests] [--into APP [--sign IDENTITY
#        [--entitlements FILE] [--notarize PROFILE]]] [--cross]
#
# Without options: the release build, universal (x86_64 and arm64),
# macOS 11.0 or later, with the application-shell module, in
# build/macos-release/bundle/X.app.
#   --tests            first a build for this Mac's own architecture with the
#                      unit tests, and runs them (GoogleTest: Homebrew's, or
#                      NUVRA_GTEST_SOURCE_DIR=FOLDER of its sources)
#   --into APP         installs into the NW.js bundle APP (its NW.js
#                      executable Contents/MacOS/vidadove): the launcher as
#                      Contents/MacOS/nuvradevtools, the module in
#                      Contents/Frameworks, the Info.plist merged
#   --sign IDENTITY    signs APP inside out ("-": an ad-hoc signature), then
#                      verifies it
#   --entitlements FILE  NW.js's entitlements, for vidadove and its helpers
#   --notarize PROFILE notarizes and staples APP, and zips it for shipping
#                      (once per Mac first: xcrun notarytool store-credentials
#                      PROFILE --apple-id ID --team-id TEAM --password PASSWORD)
#   --cross            on Linux: the same launcher through the Zig
#                      cross-build (no module: it needs AppKit), --into for
#                      real, and --sign and --notarize as a dry run that
#                      prints the commands a Mac runs, one a line, in order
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

MINIMUM_MACOS=11.0
BUNDLE_TOOL=$ROOT/scripts/macos_bundle.py

say() { echo "macos-build: $*" >&2; }

fail() {
  say "$*"
  exit 1
}

usage() {
  sed -n '2,/^# Strict mode/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
}

cross=0 tests=0 app="" identity="" entitlements="" profile=""
while [ $# -gt 0 ]; do
  case $1 in
    --cross) cross=1 ;;
    --tests) tests=1 ;;
    --into | --sign | --entitlements | --notarize)
      [ $# -ge 2 ] || fail "$1 needs a value"
      case $1 in
        --into) app=$2 ;;
        --sign) identity=$2 ;;
        --entitlements) entitlements=$2 ;;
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
[ -z "$identity" ] || [ -n "$app" ] || fail "--sign needs --into APP: it signs that bundle"
[ -z "$entitlements" ] || [ -n "$identity" ] || fail "--entitlements goes with --sign"
[ -z "$entitlements" ] || [ -f "$entitlements" ] || fail "no entitlements file $entitlements"
[ -z "$profile" ] || [ -n "$identity" ] || fail "--notarize needs --sign IDENTITY: Apple notarizes signed bundles only"
[ "$identity" != "-" ] || [ -z "$profile" ] ||
  fail "--notarize needs a Developer ID identity: Apple refuses ad-hoc signatures"
[ "$cross" -eq 0 ] || [ "$tests" -eq 0 ] ||
  fail "--tests runs the unit tests on a Mac; here scripts/test.sh runs every test"
if [ -n "$app" ]; then
  [ -d "$app" ] || fail "no bundle $app"
  app=$(cd "$app" && pwd)
  [ -f "$app/Contents/MacOS/vidadove" ] ||
    fail "$app is not an NW.js bundle for this launcher: Contents/MacOS/vidadove, NW.js's executable, is missing"
  [ -f "$app/Contents/Info.plist" ] || fail "$app has no Contents/Info.plist"
fi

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

# build_tests: this Mac's own architecture, with the unit tests, run.
build_tests() {
  local folder=$BUILD/macos-tests gtest=()
  [ -z "${NUVRA_GTEST_SOURCE_DIR:-}" ] || gtest=(-DNUVRA_GTEST_SOURCE_DIR="$NUVRA_GTEST_SOURCE_DIR")
  say "the unit tests, for $(uname -m) (GoogleTest: Homebrew's, brew install googletest, or NUVRA_GTEST_SOURCE_DIR=FOLDER)"
  configure macos-tests "$folder" -DNUVRA_SIMDJSON_SOURCE_DIR="$SIMDJSON_SOURCES/src" ${gtest[@]+"${gtest[@]}"}
  cmake --build "$folder"
  ctest --test-dir "$folder" --output-on-failure
  say "unit tests passed; the end-to-end tests need Linux's PID namespaces and run there (scripts/test.sh)"
}

# build_release: sets launcher, module and project_plist.
build_release() {
  if [ "$cross" -eq 1 ]; then
    bash "$ROOT/scripts/macos-check.sh" >&2
    launcher=$BUILD/macos/bin/nuvradevtools
    module=""
    project_plist=$BUILD/macos-x86_64/Info.plist
    say "the application-shell module needs AppKit and is not built here; a Mac builds it"
    return
  fi
  local folder=$BUILD/macos-release
  configure macos-release "$folder" -DNUVRA_SIMDJSON_SOURCE_DIR="$SIMDJSON_SOURCES/src"
  cmake --build "$folder"
  rm -rf "$folder/bundle"
  cmake --install "$folder" --strip --prefix "$folder/bundle/X.app/Contents" >/dev/null
  launcher=$folder/bundle/X.app/Contents/MacOS/nuvradevtools
  module=$folder/bundle/X.app/Contents/Frameworks/libnuvraappshell.dylib
  project_plist=$folder/bundle/X.app/Contents/Info.plist
  local archs
  archs=$(lipo -archs "$launcher")
  [ "$archs" = "x86_64 arm64" ] || fail "$launcher is not universal (slices: $archs)"
  say "release build: $folder/bundle/X.app (universal: $archs, macOS $MINIMUM_MACOS or later)"
}

# install_into APP: the launcher, the module and the merged Info.plist. The
# same files give the same bundle, however often it runs.
install_into() {
  local macos=$1/Contents/MacOS frameworks=$1/Contents/Frameworks
  cp -f "$launcher" "$macos/nuvradevtools.new"
  chmod 755 "$macos/nuvradevtools.new"
  mv -f "$macos/nuvradevtools.new" "$macos/nuvradevtools"
  if [ -n "$module" ]; then
    mkdir -p "$frameworks"
    cp -f "$module" "$frameworks/libnuvraappshell.dylib"
  fi
  python3 "$BUNDLE_TOOL" merge-info-plist "$1/Contents/Info.plist" "$project_plist"
  [ "$cross" -eq 1 ] || plutil -lint "$1/Contents/Info.plist" >&2
  say "installed into $1 (launcher${module:+, module}, Info.plist merged)"
}

# sign APP: every piece of code inside out, each with the same identity,
# never --deep (codesign's --deep gives nested code the outer options);
# then the checks.
sign() {
  local options=(--force --options runtime)
  [ "$identity" = "-" ] || options+=(--timestamp)
  local code entitled
  while IFS= read -r code; do
    entitled=()
    if [ -n "$entitlements" ]; then
      case $code in
        "$1/Contents/MacOS/vidadove" | "$1"/Contents/Frameworks/*.app) entitled=(--entitlements "$entitlements") ;;
      esac
    fi
    run codesign "${options[@]}" ${entitled[@]+"${entitled[@]}"} -s "$identity" "$code"
  done < <(python3 "$BUNDLE_TOOL" signing-order "$1")
  run codesign --verify --deep --strict --verbose=2 "$1"
  # Gatekeeper accepts a notarized bundle only; before that its verdict is
  # shown, not required.
  [ -n "$profile" ] || run spctl -a -t exec -vv "$1" || say "Gatekeeper refuses $1 until it is notarized"
}

# notarize APP: upload, wait, staple, check, and the zip to ship made again
# from the stapled bundle (the ticket is on the bundle, not in the upload).
notarize() {
  local zip result id status
  zip=$BUILD/macos-dist/$(basename "$1" .app).zip
  # A dry run touches nothing but the bundle's install.
  [ "$cross" -eq 1 ] || { mkdir -p "$(dirname "$zip")" && rm -f "$zip"; }
  run ditto -c -k --keepParent "$1" "$zip"
  local submit=(xcrun notarytool submit "$zip" --keychain-profile "$profile" --wait --output-format json)
  show "${submit[@]}"
  if [ "$cross" -eq 1 ]; then
    echo "$(show xcrun notarytool log SUBMISSION_ID --keychain-profile "$profile")  # when Apple does not accept it"
  else
    result=$("${submit[@]}") ||
      say "notarytool submit failed (was xcrun notarytool store-credentials $profile run on this Mac?)"
    id=$(json_field id <<<"$result")
    status=$(json_field status <<<"$result")
    if [ "$status" != Accepted ]; then
      [ -z "$id" ] || run xcrun notarytool log "$id" --keychain-profile "$profile"
      fail "notarization of $zip: ${status:-no result} ${result:+($result)}"
    fi
  fi
  run xcrun stapler staple "$1"
  run xcrun stapler validate "$1"
  run spctl -a -t exec -vv "$1"
  [ "$cross" -eq 1 ] || rm -f "$zip"
  run ditto -c -k --keepParent "$1" "$zip"
  if [ "$cross" -eq 1 ]; then
    say "dry run: a Mac ships $zip after these"
  else
    say "notarized and stapled; ship $zip"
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
