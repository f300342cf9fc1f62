#!/usr/bin/env bash
# Checks that the C++ sources are formatted as .clang-format says. The
# generated tables are marked "clang-format off" and pass as they are.
#
# Usage: tools/check-format.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')
else
  mapfile -t files < <(find src tests bench -name '*.cpp' -o -name '*.h' | sort)
fi
if clang-format --dry-run -Werror "${files[@]}"; then
  echo "check-format: ${#files[@]} files as .clang-format says"
else
  echo "check-format: run clang-format -i on the files above" >&2
  exit 1
fi
