#!/usr/bin/env bash
# Fails when a source file differs from what clang-format makes of it
# (.clang-format). To fix: the same command with -i instead of the check.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing clang-format-14
cd "$ROOT"
git ls-files 'src/*' 'tests/*' 'fuzz/*' 'bench/*' 'demo/*' 'tools/*' |
  grep -E '\.(c|cc|h|mm)$' | xargs clang-format-14 --dry-run --Werror
echo "clang-format: every source file is formatted"
