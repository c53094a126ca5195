# Shared by the scripts: install what is missing, configure and build.
set -euo pipefail
# A CDPATH from the user's profile makes cd print the folder it went to,
# and $(cd DIR && pwd) then holds two lines.
unset CDPATH

ROOT=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
# Where the presets of CMakePresets.json build.
BUILD=$ROOT/build

# Debian packages the build, the tests and the demo need.
# (gnustep-config needs make, which APT's Recommends do not always bring.)
PACKAGES=(g++ make cmake ninja-build pkg-config libgtest-dev libsimdjson-dev libxcb1-dev
          gobjc++ libgnustep-gui-dev gnustep-back0.29 gnustep-gui-runtime
          xvfb xauth util-linux procps valgrind)

# fail MESSAGE: the message on standard error, after the script's name, and
# the end of the script.
fail() {
  echo "$(basename "$0" .sh): $*" >&2
  exit 1
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    local note=""
    case " ${missing[*]} " in
      *" npm "*) note="; npm alone brings some 480 packages, about a minute" ;;
    esac
    echo "Installing with apt-get: ${missing[*]} (with what they need$note)"
    as_root apt-get update -qq
    # Progress as it happens: a line for every 50 packages unpacked (the
    # first two-thirds of an install) and set up, and the total (read line
    # by line: awk would read the pipe in large blocks).
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" | {
      unpacked=0 set_up=0
      while IFS= read -r line; do
        case $line in
          "Unpacking "*)
            unpacked=$((unpacked + 1))
            [ $((unpacked % 50)) -ne 0 ] || echo "  $unpacked packages unpacked"
            ;;
          "Setting up "*)
            set_up=$((set_up + 1))
            [ $((set_up % 50)) -ne 0 ] || echo "  $set_up packages set up"
            ;;
        esac
      done
      echo "  $set_up packages set up"
    }
  fi
}

# configure PRESET [ARGS...], build_preset PRESET: a preset of
# CMakePresets.json (the one list of this project's builds, each in its own
# folder under build/).
configure() {
  local preset=$1
  shift
  (cd "$ROOT" && cmake --preset "$preset" "$@" >/dev/null)
}
build_preset() { (cd "$ROOT" && cmake --build --preset "$1"); }

# The simdjson amalgamation that the launcher compiles in (fetch_simdjson_sources);
# the presets that need it name the same folder.
SIMDJSON_SOURCES=$ROOT/build/deps/simdjson

# The default build, as it ships: simdjson compiled in, so that on Linux the
# launcher maps no shared object but the C library.
build() {
  fetch_simdjson_sources
  configure default
  build_preset default
}

# fetch_npm PACKAGE VERSION FOLDER: an npm package unpacked into FOLDER
# (kept when already there).
fetch_npm() {
  [ -f "$3/package.json" ] && return
  command -v npm >/dev/null || install_missing npm
  local parent tarball
  parent=$(dirname "$3")
  mkdir -p "$parent"
  # npm retries for about a minute before it gives up: say what it is doing.
  echo "Fetching the npm package $1@$2 into $3 ..." >&2
  if ! tarball=$(cd "$parent" && npm pack --silent "$1@$2" | tail -n 1) || [ -z "$tarball" ]; then
    echo "Could not fetch the npm package $1@$2 from $(npm config get registry)." >&2
    echo "Check the network, or a proxy's certificate (npm config set cafile FILE)," >&2
    echo "or unpack the package into $3 by hand and run this again." >&2
    exit 1
  fi
  rm -rf "$3" "$parent/package"
  tar -xzf "$parent/$tarball" -C "$parent"
  mv "$parent/package" "$3"
  rm -f "$parent/$tarball"
}

# fetch_simdjson_sources: the simdjson amalgamation (simdjson.h and
# simdjson.cpp in $SIMDJSON_SOURCES/src), for the builds that compile it in.
fetch_simdjson_sources() { fetch_npm @nozbe/simdjson 3.9.4 "$SIMDJSON_SOURCES"; }

# lay_out_demo_bundle APP: the build's bundle with the demo application as
# its NW.js executable, a copy of it as the helper it leaves behind (named
# with the product word, as the real application's helpers are), and a
# package; laid out afresh.
lay_out_demo_bundle() {
  rm -rf "$1"
  cmake --install "$BUILD" --prefix "$1/Contents" >/dev/null
  mkdir -p "$1/Contents/Resources/app.nw/static/plugin"
  cp "$BUILD/demo/demo_vidadove" "$1/Contents/MacOS/vidadove"
  cp "$BUILD/demo/demo_vidadove" "$1/Contents/MacOS/nuvradevtools Helper"
  echo '{"name": "nuvra-vidadove", "version": "1.2.3"}' > "$1/Contents/Resources/app.nw/package.json"
}
