#!/usr/bin/env bash
# The launcher for a Mac, from the sources to a signed, notarized bundle.
#
#   bash scripts/macos-build.sh [--tests] [--into APP [--identifier ID]
#        [--name NAME] [--version VERSION] [--camera-usage TEXT]
#        [--microphone-usage TEXT] [--copyright TEXT] [--icon FILE.icns]
#        [--sign IDENTITY [--entitlements KIND=FILE]...
#        [--notarize PROFILE] [--dmg]]] [--cross [--run-tools]]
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
#                      microphone (otherwise the project's, which has one
#                      for every usage key the framework declares)
#   --copyright TEXT   the product's copyright, shown in the About panel
#                      (otherwise the project's)
#   --icon FILE.icns   the product's icon, in place of the file the
#                      Info.plist names (CFBundleIconName, an asset
#                      catalog's icon, goes); without it the bundle keeps
#                      NW.js's icon, which the install says
#   --sign IDENTITY    signs APP inside out, then verifies it. A Developer
#                      ID identity signs with the hardened runtime and a
#                      secure timestamp, as notarization needs; "-" makes
#                      an ad-hoc signature without them, for running on
#                      this Mac only
#   --entitlements KIND=FILE  FILE instead of the project's default for one
#                      kind of piece: main (the bundle and the launcher),
#                      nwjs (vidadove), renderer, gpu, plugin, helper (the
#                      other helper applications); the defaults, one file a
#                      kind, are in scripts/entitlements/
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
#   --run-tools        with --cross: runs those commands instead, with the
#                      tools found first on PATH (the tests' stand-ins for
#                      Apple's, tests/macos/stand-ins/), as a Mac runs them
#
# The plan, every command run against the bundle and the image (xattr,
# codesign, ditto, hdiutil, notarytool, stapler, spctl), is printed on
# standard output as it runs, one a line; everything else, the tools' own
# output included, goes to standard error. A dry run prints the same plan
# and runs none of it. A step that fails ends the script with a line that
# names it.
#
# For maintainers (not part of --help): written for the bash 3.2 of macOS,
# an array that may be empty is expanded as ${a[@]+"${a[@]}"} (bash before
# 4.4 takes "${a[@]}" of an empty array for an unset variable under set -u).
# Strict mode (set -euo pipefail) comes from common.sh.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$ROOT/scripts/macos-slice-check.sh"

BUNDLE_TOOL=$ROOT/scripts/macos_bundle.py
ENTITLEMENTS=$ROOT/scripts/entitlements
DIST=$BUILD/macos-dist

say() { echo "macos-build: $*" >&2; }

# The plan alone on standard output (descriptor 3, for show); everything
# else, the build's and the tools' own output included, on standard error.
exec 3>&1 1>&2

usage() {
  sed -n '2,/^# For maintainers/p' "${BASH_SOURCE[0]}" | sed '$d' | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
}

# parse_options ARGUMENT...: the options, into the variables below.
cross=0 run_tools=0 tests=0 dmg=0 app="" identifier="" identity="" profile=""
signing=0 identifying=0
# What the product says of itself, for macos_bundle.py identify.
product=()
# KIND=FILE overrides, one a line.
entitlements=""
parse_options() {
  while [ $# -gt 0 ]; do
    case $1 in
      --cross) cross=1 ;;
      --run-tools) run_tools=1 ;;
      --tests) tests=1 ;;
      --dmg) dmg=1 ;;
      --into | --identifier | --sign | --entitlements | --notarize | --name | --version | \
        --camera-usage | --microphone-usage | --copyright | --icon)
        [ $# -ge 2 ] || fail "$1 needs a value"
        case $1 in
          --name | --version | --camera-usage | --microphone-usage | --copyright | --icon)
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
}

# check_options: the options that need others, the entitlements given and
# the bundle, before anything is built or changed.
check_options() {
  [ "$signing" -eq 0 ] || [ -n "$identity" ] ||
    fail "--sign needs an identity (\"-\" for an ad-hoc signature); it was given an empty one"
  [ "$identifying" -eq 0 ] || [ -n "$identifier" ] || fail "--identifier needs an identifier; it was given an empty one"
  [ -z "$identity" ] || [ -n "$app" ] || fail "--sign needs --into APP: it signs that bundle"
  [ -z "$identifier" ] || [ -n "$app" ] || fail "--identifier needs --into APP: it names that bundle"
  [ ${#product[@]} -eq 0 ] || [ -n "$app" ] || fail "${product[0]} needs --into APP: it describes that bundle"
  # NW.js's identifiers: the bundle tool's one rule.
  [ -z "$identifier" ] || python3 "$BUNDLE_TOOL" check-identifier "$identifier" || exit 1
  [ -z "$entitlements" ] || [ -n "$identity" ] || fail "--entitlements goes with --sign"
  [ -z "$profile" ] || [ -n "$identity" ] || fail "--notarize needs --sign IDENTITY: Apple notarizes signed bundles only"
  [ "$dmg" -eq 0 ] || [ -n "$identity" ] || fail "--dmg needs --sign IDENTITY: a disk image to ship is signed"
  [ "$identity" != "-" ] || [ -z "$profile" ] ||
    fail "--notarize needs a Developer ID identity: Apple refuses ad-hoc signatures"
  [ "$cross" -eq 0 ] || [ "$tests" -eq 0 ] ||
    fail "--tests runs the unit tests on a Mac; here scripts/test.sh runs every test"
  [ "$run_tools" -eq 0 ] || [ "$cross" -eq 1 ] || fail "--run-tools goes with --cross"
  check_entitlements_given
  [ -z "$app" ] || check_bundle
}

# check_entitlements_given: each KIND=FILE names a kind, one of the files of
# scripts/entitlements/, and a file.
check_entitlements_given() {
  local override kinds
  kinds=$(cd "$ENTITLEMENTS" && echo *.plist | sed 's/\.plist//g')
  while IFS= read -r override; do
    [ -n "$override" ] || continue
    case $override in
      *=*) ;;
      *) fail "--entitlements takes KIND=FILE, one of the kinds $kinds: $override" ;;
    esac
    [ -f "$ENTITLEMENTS/${override%%=*}.plist" ] ||
      fail "--entitlements: no kind ${override%%=*}; the kinds are $kinds"
    [ -f "${override#*=}" ] || fail "no entitlements file ${override#*=}"
  done <<EOF_OVERRIDES
$entitlements
EOF_OVERRIDES
}

# check_bundle: APP is an NW.js bundle this launcher can go into, made
# absolute and resolved (the bundle itself, not a link to it, is signed and
# imaged where it is).
check_bundle() {
  [ -d "$app" ] || fail "no bundle $app"
  app=$(cd -P -- "$app" && pwd -P)
  [ -f "$app/Contents/MacOS/vidadove" ] ||
    fail "$app is not an NW.js bundle for this launcher: Contents/MacOS/vidadove, NW.js's executable, is missing"
  [ -f "$app/Contents/Info.plist" ] || fail "$app has no Contents/Info.plist"
  local launcher_path=$app/Contents/MacOS/nuvradevtools writable folder
  # A downloaded bundle may hold links anywhere: every folder the install
  # writes in must be the bundle's own.
  for folder in "$app/Contents" "$app/Contents/MacOS" "$app/Contents/Frameworks"; do
    [ -e "$folder" ] || continue
    [ "$(cd -P -- "$folder" && pwd -P)" = "$folder" ] ||
      fail "$folder leads out of the bundle, to $(cd -P -- "$folder" && pwd -P): nothing was changed"
  done
  if [ -L "$launcher_path" ] || { [ -e "$launcher_path" ] && [ ! -f "$launcher_path" ]; }; then
    fail "$launcher_path is a link or a folder: the launcher must be a file of the bundle's own"
  fi
  for writable in "$app/Contents" "$app/Contents/MacOS" "$app/Contents/Info.plist"; do
    [ -w "$writable" ] || fail "$writable is not writable: nothing was changed"
  done
  if [ -e "$app/Contents/Frameworks" ] && [ ! -w "$app/Contents/Frameworks" ]; then
    fail "$app/Contents/Frameworks is not writable: nothing was changed"
  fi
}

# check_tools: every tool this run needs, or what is missing and how to get
# it; where the Mac's tools run (a Mac, or --run-tools) also the signing
# identity in the keychain and the notary profile, which would otherwise
# fail only after the build.
check_tools() {
  local missing=() hints=() tool
  if [ "$cross" -eq 1 ]; then
    [ "$(uname -s)" = Linux ] || fail "--cross is the Linux stand-in; on a Mac leave it out"
    command -v python3 >/dev/null || install_missing python3
    [ "$run_tools" -eq 1 ] || return 0
    for tool in codesign xattr plutil ditto hdiutil xcrun spctl security; do
      command -v "$tool" >/dev/null || missing+=("$tool")
    done
    [ ${#missing[@]} -eq 0 ] ||
      fail "--run-tools runs a Mac's tools, and these are not on PATH: ${missing[*]} (the tests' stand-ins are in tests/macos/stand-ins/)"
  else
    [ "$(uname -s)" = Darwin ] || fail "this builds on a Mac; on Linux add --cross for the cross-build and dry run"
    if ! xcode-select -p >/dev/null 2>&1; then
      missing+=("Xcode's command-line tools")
      hints+=("xcode-select --install")
    fi
    local brew=()
    for tool in cmake ninja npm; do
      command -v "$tool" >/dev/null || { missing+=("$tool"); brew+=("$tool"); }
    done
    if [ ${#brew[@]} -gt 0 ]; then
      hints+=("brew install cmake ninja node   (Homebrew: https://brew.sh)")
    fi
    for tool in clang lipo otool codesign ditto python3 plutil; do
      command -v "$tool" >/dev/null || missing+=("$tool")
    done
    if [ ${#missing[@]} -gt 0 ]; then
      say "missing: ${missing[*]}"
      [ ${#hints[@]} -eq 0 ] || printf '  %s\n' "${hints[@]}" >&2
      exit 1
    fi
  fi
  check_signing_identity
  if [ -n "$profile" ]; then
    xcrun notarytool history --keychain-profile "$profile" >/dev/null 2>&1 ||
      fail "the notary profile $profile does not work: xcrun notarytool store-credentials $profile --apple-id ID --team-id TEAM --password PASSWORD"
  fi
}

# identities_matching WANTED: how many of the identities listed on standard
# input (security find-identity -v -p codesigning, '  1) SHA1 "NAME"')
# codesign's -s WANTED takes: the one whose SHA-1 (any case) or full name
# it is, else every one whose name holds it.
identities_matching() {
  local wanted line hash name exact=0 partial=0
  wanted=$(printf '%s' "$1" | tr '[:lower:]' '[:upper:]')
  while IFS= read -r line; do
    case $line in *') '*' "'*'"') ;; *) continue ;; esac
    hash=${line#*) }
    hash=$(printf '%s' "${hash%% *}" | tr '[:lower:]' '[:upper:]')
    name=${line#*\"}
    name=${name%\"}
    if [ "$hash" = "$wanted" ] || [ "$name" = "$1" ]; then
      exact=$((exact + 1))
    fi
    case $name in *"$1"*) partial=$((partial + 1)) ;; esac
  done
  if [ "$exact" -gt 0 ]; then echo "$exact"; else echo "$partial"; fi
}

# check_signing_identity: a Developer ID identity is one codesign takes:
# listed in the keychain once, by its full name, its SHA-1, or a part of
# its name that no other identity's holds.
check_signing_identity() {
  [ -n "$identity" ] && [ "$identity" != "-" ] || return 0
  local listed matches
  listed=$(security find-identity -v -p codesigning) ||
    fail "security find-identity -v -p codesigning failed: the keychain's identities could not be read"
  matches=$(identities_matching "$identity" <<<"$listed")
  case $matches in
    1) ;;
    0) fail "no codesigning identity \"$identity\" in the keychain (security find-identity -v -p codesigning lists them; give the full name, its SHA-1 or a part of the name only it has)" ;;
    *) fail "\"$identity\" matches $matches codesigning identities in the keychain: give the full name or the SHA-1 (security find-identity -v -p codesigning)" ;;
  esac
}

# configure_release: sets project_plist, the launcher's Info.plist, which
# CMake writes when it configures the release (a Mac's preset
# macos-release; with --cross the Zig cross-build's slices).
configure_release() {
  fetch_simdjson_sources
  if [ "$cross" -eq 1 ]; then
    bash "$ROOT/scripts/macos-cross-build.sh" --configure ||
      fail "the cross-build could not be configured (see above)"
    project_plist=$ROOT/build/macos-x86_64/Info.plist
  else
    (cd "$ROOT" && cmake --preset macos-release >/dev/null) ||
      fail "the release could not be configured: cmake --preset macos-release (see above)"
    project_plist=$ROOT/build/macos-release/Info.plist
  fi
}

# check_everything: the first step: whatever can be refused is, before
# anything is built or the bundle changed (the release is only configured,
# for the Info.plist that the product's identity is worked out from).
check_everything() {
  check_options
  check_tools
  configure_release
  [ -z "$app" ] || identify_bundle "$app" --check
}

# show COMMAND...: the command on one line, shell-quoted.
show() {
  local line
  line=$(printf '%q ' "$@")
  echo "${line% }"
}

# How long a retried command waits before its next try.
RETRY_PAUSE=${NUVRA_RETRY_PAUSE:-10}

# run [--tries N] [--may-fail] COMMAND...: shows the command in the plan
# and runs it, unless this is a dry run: the one place that asks, with
# run_into. A command that fails is tried again, up to N times in all
# (hosted runners' hdiutil fails at random, "Resource busy"), and shown
# once. One that still fails ends the script, naming it; with --may-fail
# its status is returned instead.
run() {
  local tries=1 may_fail=0 attempt=1 status
  while :; do
    case $1 in
      --tries) tries=$2; shift 2 ;;
      --may-fail) may_fail=1; shift ;;
      *) break ;;
    esac
  done
  show "$@" >&3
  [ "$dry_run" -eq 0 ] || return 0
  while :; do
    status=0
    "$@" || status=$?
    [ "$status" -ne 0 ] || return 0
    [ "$attempt" -lt "$tries" ] || break
    attempt=$((attempt + 1))
    say "$1 failed (exit status $status); trying again in $RETRY_PAUSE s ($attempt of $tries)"
    sleep "$RETRY_PAUSE"
  done
  [ "$may_fail" -eq 0 ] || return "$status"
  local tried=""
  [ "$tries" -eq 1 ] || tried=", tried $tries times"
  fail "this step failed (exit status $status$tried): $(show "$@")"
}

# run_into VARIABLE DRY_RUN_OUTPUT COMMAND...: as run --may-fail, with the
# command's standard output put into VARIABLE instead; a dry run puts
# DRY_RUN_OUTPUT there, what the command gives when all is well.
run_into() {
  local variable=$1 output=$2 status=0
  shift 2
  show "$@" >&3
  [ "$dry_run" -eq 1 ] || output=$("$@") || status=$?
  printf -v "$variable" '%s' "$output"
  return "$status"
}

# json_field KEY: KEY's value in the JSON object on standard input, or
# nothing.
json_field() {
  python3 -c 'import json, sys; print(json.load(sys.stdin).get(sys.argv[1], ""))' "$1" 2>/dev/null || true
}

# build_tests: this Mac's own architecture, with the unit tests, run (the
# preset macos-tests, in its folder).
build_tests() {
  local gtest=()
  [ -z "${NUVRA_GTEST_SOURCE_DIR:-}" ] || gtest=(-DNUVRA_GTEST_SOURCE_DIR="$NUVRA_GTEST_SOURCE_DIR")
  say "the unit tests, for $(uname -m) (GoogleTest: Homebrew's, brew install googletest, or NUVRA_GTEST_SOURCE_DIR=FOLDER)"
  (cd "$ROOT" && cmake --preset macos-tests ${gtest[@]+"${gtest[@]}"} >/dev/null &&
    cmake --build --preset macos-tests && ctest --preset macos-tests)
  say "unit tests passed; the end-to-end tests need Linux's PID namespaces and run there (scripts/test.sh)"
}

# build_release: sets staged, the release laid out as a bundle's Contents
# (X.app: MacOS/nuvradevtools, Frameworks/ the module, Info.plist), which
# --into copies from; and minimum, the oldest macOS it declares. A Mac
# builds it with the preset macos-release; --cross gets it from the Zig
# cross-build, without the module.
build_release() {
  if [ "$cross" -eq 1 ]; then
    bash "$ROOT/scripts/macos-cross-build.sh" >&2
    staged=$ROOT/build/macos/X.app
    say "the application-shell module needs AppKit and is not built here; a Mac builds it"
  else
    (cd "$ROOT" && cmake --preset macos-release >/dev/null && cmake --build --preset macos-release)
    staged=$ROOT/build/macos-release/bundle/X.app
    rm -rf "$staged"
    cmake --install "$ROOT/build/macos-release" --strip --prefix "$staged/Contents" >/dev/null
  fi
  minimum=$(python3 "$BUNDLE_TOOL" value "$staged/Contents/Info.plist" LSMinimumSystemVersion) ||
    fail "$staged/Contents/Info.plist declares no minimum system"
  if [ "$cross" -eq 0 ]; then
    check_slices "$staged/Contents/MacOS/nuvradevtools" "$minimum"
    # The module links the Objective-C runtime and the system's frameworks
    # too: AppKit is its reason to be.
    check_slices "$staged/Contents/Frameworks/libnuvraappshell.dylib" "$minimum" \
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
    "$1" "$project_plist" || fail "nothing was changed in $1"
}

# install_file SOURCE TARGET: SOURCE copied under a fresh name beside
# TARGET (mktemp creates it exclusively: no link planted at a name the
# install would use is written through), made executable and renamed over
# TARGET, which is replaced whole, a link included.
install_file() {
  local temporary
  temporary=$(mktemp "$(dirname "$2")/.install.XXXXXX") ||
    fail "$2 could not be written: no file could be made beside it"
  cat "$1" >"$temporary" && chmod 755 "$temporary" && mv -f "$temporary" "$2" || {
    rm -f "$temporary"
    fail "$2 could not be written"
  }
}

# install_into APP: from the staged release, the launcher, the module
# (where it was built), the product's identity, and the quarantine a
# downloaded NW.js carries on every file cleared (a quarantined build of
# one's own is refused at its first launch, and runs translocated). The
# same files give the same bundle, however often it runs. Whatever can be
# refused is refused before the first change. The install is real in a dry
# run too; the commands in the plan are a Mac's.
install_into() {
  local macos=$1/Contents/MacOS frameworks=$1/Contents/Frameworks
  local module=$staged/Contents/Frameworks/libnuvraappshell.dylib
  install_file "$staged/Contents/MacOS/nuvradevtools" "$macos/nuvradevtools"
  local installed=launcher
  if [ -f "$module" ]; then
    mkdir -p "$frameworks"
    install_file "$module" "$frameworks/libnuvraappshell.dylib"
    installed="launcher, module"
  fi
  identify_bundle "$1"
  run plutil -lint -s "$1/Contents/Info.plist"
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
# each with the entitlements of its kind (macos_bundle.py signing-plan);
# then the checks.
sign() {
  local options code kind entitled
  options=($(signing_options))
  # The plan is read from a file: bash never sees the status of a process
  # substitution, and a plan that failed would sign nothing without a word.
  signing_plan=$(mktemp "${TMPDIR:-/tmp}/nuvra-signing-plan.XXXXXX") ||
    fail "the signing plan of $1 has no file to go to: nothing was signed"
  # Gone however the script ends, a failed step's included.
  trap 'rm -f "$signing_plan"' EXIT
  python3 "$BUNDLE_TOOL" signing-plan "$1" >"$signing_plan" ||
    fail "the signing plan of $1 could not be made (see above): nothing was signed"
  # codesign refuses Finder information and resource forks ("detritus").
  run xattr -cr "$1"
  while IFS= read -r -d '' kind && IFS= read -r -d '' code; do
    entitled=()
    [ "$kind" = none ] || entitled=(--entitlements "$(entitlements_for "$kind")")
    run codesign "${options[@]}" ${entitled[@]+"${entitled[@]}"} -s "$identity" "$code"
  done <"$signing_plan"
  run codesign --verify --deep --strict --verbose=2 "$1"
  # Gatekeeper accepts a notarized bundle only; before that its verdict is
  # shown, not required.
  [ -z "$profile" ] || return 0
  if [ "$identity" = "-" ]; then
    run --may-fail spctl -a -t exec -vv "$1" ||
      say "Gatekeeper refuses an ad-hoc signature: $1 is for this Mac and its testers, never notarized or shipped (open it once with Control-click > Open, or System Settings > Privacy & Security > Open Anyway)"
  else
    run --may-fail spctl -a -t exec -vv "$1" || say "Gatekeeper refuses $1 until it is notarized"
  fi
}

# entitlements_for KIND: the entitlements file for that kind of piece: the
# one given with --entitlements KIND=FILE, else the project's default.
entitlements_for() {
  local override
  while IFS= read -r override; do
    [ "${override%%=*}" != "$1" ] || { echo "${override#*=}"; return; }
  done <<EOF_OVERRIDES
$entitlements
EOF_OVERRIDES
  echo "$ENTITLEMENTS/$1.plist"
}

# submit FILE: notarizes FILE (a zip of the bundle, or the disk image) and
# waits for Apple's verdict; fails unless it is accepted.
submit() {
  local result id status
  run_into result '{"id": "SUBMISSION_ID", "status": "Accepted"}' \
    xcrun notarytool submit "$1" --keychain-profile "$profile" --wait --output-format json ||
    say "notarytool submit failed (was xcrun notarytool store-credentials $profile run on this Mac?)"
  id=$(json_field id <<<"$result")
  status=$(json_field status <<<"$result")
  if [ "$status" != Accepted ]; then
    [ -z "$id" ] || run --may-fail xcrun notarytool log "$id" --keychain-profile "$profile" || true
    fail "notarization of $1: ${status:-no result} ${result:+($result)}"
  fi
}

# notarize APP: upload, wait, staple, check, and the zip to ship made again
# from the stapled bundle (the ticket is on the bundle, not in the upload).
notarize() {
  local zip
  zip=$DIST/$(basename "$1" .app).zip
  run mkdir -p "$DIST"
  run rm -f "$zip"
  run ditto -c -k --keepParent "$1" "$zip"
  submit "$zip"
  run xcrun stapler staple "$1"
  run xcrun stapler validate "$1"
  run spctl -a -t exec -vv "$1"
  run rm -f "$zip"
  if [ "$dmg" -eq 1 ]; then
    return  # the disk image is what ships
  fi
  run ditto -c -k --keepParent "$1" "$zip"
  say "${dry_run_note}notarized and stapled; ship $zip"
}

# create_image NAME FOLDER IMAGE: hdiutil's image of FOLDER, tried 4 times:
# hosted runners' hdiutil fails at random ("Resource busy").
create_image() {
  run --tries 4 hdiutil create -volname "$1" -srcfolder "$2" -fs HFS+ -ov -format UDZO "$3"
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
  run rm -rf "$staging" "$image"
  run mkdir -p "$staging"
  run ditto "$1" "$staging/$name.app"
  run ln -s /Applications "$staging/Applications"
  create_image "$name" "$staging" "$image"
  run rm -rf "$staging"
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
    say "${dry_run_note}notarized and stapled; ship $image"
  elif [ "$identity" = "-" ]; then
    say "${dry_run_note}an ad-hoc image for this Mac and its testers, never notarized or shipped: $image"
  else
    say "${dry_run_note}signed, not notarized (for this Mac and testers): $image"
  fi
}

parse_options "$@"
# --cross is the cross-build and a dry run of what a Mac runs on the bundle.
dry_run=0 dry_run_note=""
[ "$cross" -eq 0 ] || [ "$run_tools" -eq 1 ] || dry_run=1
[ "$dry_run" -eq 0 ] || dry_run_note="dry run: "
check_everything
[ "$tests" -eq 0 ] || build_tests
build_release
[ -z "$app" ] || install_into "$app"
if [ -n "$identity" ]; then
  say "${dry_run_note}the commands a Mac runs to sign${profile:+ and notarize} $app, in order"
  sign "$app"
fi
[ -z "$profile" ] || notarize "$app"
[ "$dmg" -eq 0 ] || disk_image "$app"
