#!/usr/bin/env bash
# Fails when a source file differs from what clang-format makes of it
# (.clang-format). With --fix, formats them in place instead.
# Strict mode (set -euo pipefail) comes from common.sh.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing clang-format-14
cd "$ROOT"
# The tracked files in a clone; every file of those folders in a source
# tarball, which has no git.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files 'src/*' 'tests/*' 'fuzz/*' 'bench/*' 'demo/*' 'tools/*')
else
  files=$(find src tests fuzz bench demo tools -type f)
fi
sources=$(echo "$files" | grep -E '\.(c|cc|h|m|mm)$')
if [ "${1:-}" = --fix ]; then
  echo "$sources" | xargs clang-format-14 -i
elif ! echo "$sources" | xargs clang-format-14 --dry-run --Werror; then
  fail "the files above are not formatted; to format them in place: bash scripts/format-check.sh --fix"
fi
echo "clang-format: every source file is formatted"
