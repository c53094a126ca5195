#!/usr/bin/env bash
# Compiles the application-shell module's Objective-C++ and Objective-C
# with clang as well (syntax and semantics only, no object file), as a
# Mac's compiler would, against GNUstep's AppKit: errors that only clang
# reports show up here.
# Strict mode (set -euo pipefail) comes from common.sh.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing clang-14 libgnustep-gui-dev gobjc++ libxcb1-dev
flags=()
for flag in $(gnustep-config --objc-flags); do
  case $flag in
    -MMD|-MP|-I.) ;;
    -I*) flags+=(-isystem "${flag#-I}") ;;
    *) flags+=("$flag") ;;
  esac
done
# g++'s Objective-C runtime headers (objc/objc.h), as GNUstep on Debian uses.
objc_headers=$(dirname "$(dirname "$(gcc -print-file-name=include/objc/objc.h)")")
clang++-14 -x objective-c++ -std=c++20 -fsyntax-only -fobjc-runtime=gcc "${flags[@]}" \
  -isystem "$objc_headers" -I"$ROOT/src" -Wall -Wextra -Werror "$ROOT/src/shell/app_shell.mm"
clang-14 -x objective-c -fsyntax-only -fobjc-runtime=gcc -fobjc-exceptions "${flags[@]}" \
  -isystem "$objc_headers" -I"$ROOT/src" -Wall -Wextra -Werror "$ROOT/src/shell/app_shell_guard.m"
echo "clang: src/shell/app_shell.mm and src/shell/app_shell_guard.m compile"
