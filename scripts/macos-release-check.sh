# check_release FILE MINIMUM, sourced by scripts/macos-build.sh (and by the
# Mac workflow and the tests on their own): on the real release, what the
# Zig cross-build's check holds there: both slices, each for macOS MINIMUM,
# linking only the system's libraries and frameworks, and holding no path of
# this Mac ($ROOT). Fails through the caller's fail, or exits 1.
#
# The module links libobjc and the system's frameworks besides the
# launcher's libSystem and libc++: AppKit is its reason to be.
check_release() {
  local file=$1 minimum=$2 archs arch slice_minimum library
  archs=$(lipo -archs "$file")
  [ "$archs" = "x86_64 arm64" ] || release_fault "$file is not universal (slices: $archs)"
  for arch in $archs; do
    slice_minimum=$(otool -arch "$arch" -l "$file" | awk '$1 == "minos" { print $2; exit }')
    [ "$slice_minimum" = "$minimum" ] ||
      release_fault "the $arch slice of $file is for macOS ${slice_minimum:-(none)}, not $minimum"
    while IFS= read -r library; do
      case $library in
        /usr/lib/libSystem.B.dylib | /usr/lib/libc++.1.dylib | /usr/lib/libobjc.A.dylib) ;;
        /System/Library/Frameworks/*) ;;
        *) release_fault "the $arch slice of $file links $library, which users' Macs lack" ;;
      esac
    done < <(otool -arch "$arch" -L "$file" | awk 'NR > 1 && $1 !~ /libnuvraappshell/ { print $1 }')
  done
  if LC_ALL=C grep -q -F "$ROOT" "$file"; then
    release_fault "$file holds a path of this Mac ($ROOT)"
  fi
}

release_fault() {
  echo "release check: $*" >&2
  exit 1
}
