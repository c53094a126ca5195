# The one check of what a Mac build ships, sourced by scripts/macos-build.sh
# (Xcode's lipo and otool), scripts/macos-cross-build.sh (LLVM 14's, on the Zig
# cross-build), the Mac workflow and the tests. Fails through the caller's
# fail (scripts/common.sh).

# The Mach-O tools: Xcode's where there is otool, LLVM 14's elsewhere. Both
# print the same load commands ("minos 11.0") and the linked libraries after
# one line naming the file.
if command -v otool >/dev/null 2>&1; then
  macho_archs() { lipo -archs "$1"; }
  macho_load_commands() { otool -arch "$2" -l "$1"; }
  macho_libraries() { otool -arch "$2" -L "$1" | tail -n +2; }
else
  macho_archs() { echo $(llvm-lipo-14 -archs "$1"); }
  macho_load_commands() { llvm-objdump-14 --macho --arch-name="$2" --private-headers "$1"; }
  macho_libraries() { llvm-objdump-14 --macho --arch-name="$2" --dylibs-used "$1" | tail -n +2; }
fi

# check_slice FILE ARCH MINIMUM [ALLOWED...]: the ARCH slice of FILE is for
# macOS MINIMUM (LC_BUILD_VERSION's minos), links only libSystem, libc++
# and the libraries ALLOWED (case patterns), and holds no path of this
# machine ($ROOT; an unstripped file keeps the linker's debug map, paths of
# the build's object files).
check_slice() {
  local file=$1 arch=$2 minimum=$3 slice_minimum library allowed pattern
  shift 3
  slice_minimum=$(macho_load_commands "$file" "$arch" | awk '$1 == "minos" { print $2; exit }')
  [ "$slice_minimum" = "$minimum" ] ||
    fail "the $arch slice of $file is for macOS ${slice_minimum:-(none)}, not $minimum"
  while read -r library _; do
    allowed=0
    for pattern in /usr/lib/libSystem.B.dylib /usr/lib/libc++.1.dylib "$@"; do
      case $library in $pattern) allowed=1 ;; esac
    done
    [ "$allowed" -eq 1 ] || fail "the $arch slice of $file links $library, which users' Macs lack"
  done < <(macho_libraries "$file" "$arch")
  if LC_ALL=C grep -q -F "$ROOT" "$file"; then
    fail "$file holds a path of this machine ($ROOT)"
  fi
}

# check_universal FILE: FILE is universal, x86_64 and arm64, one file that
# runs natively on every Mac.
check_universal() {
  local archs
  archs=$(macho_archs "$1")
  [ "$archs" = "x86_64 arm64" ] || fail "$1 is not universal (slices: $archs)"
}

# check_slices FILE MINIMUM [ALLOWED...]: FILE is universal and each slice
# passes check_slice.
check_slices() {
  local file=$1 arch
  check_universal "$file"
  for arch in $(macho_archs "$file"); do
    check_slice "$file" "$arch" "${@:2}"
  done
}
