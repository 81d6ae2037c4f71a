#!/usr/bin/env bash
# Fails, naming them, when C++ files of the tree differ from .clang-format. The formatter's
# version is pinned (scripts/setup.sh installs it): another version lays out some lines apart.
#   scripts/check-format.sh          check every file
#   scripts/check-format.sh --fix    rewrite the files that differ
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$formatter" >/dev/null; then
  echo "check-format: $formatter is missing: scripts/setup.sh installs it" >&2
  exit 1
fi
list_sources() {
  find . -path ./build -prune -o -path './.*' -prune -o \
       -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.cc' \) -print0
}
if [[ ${1:-} == --fix ]]; then
  list_sources | xargs -0 -P"$(nproc)" -n40 "$formatter" -i --style=file
  exit 0
fi
# Forty files to a formatter (starting one, it loads LLVM, costs far more than checking a file),
# which names the places that differ; each worker prints the names of its files that differ in
# one short write, which a pipe never tears. A formatter that fails otherwise stops the check.
differ=$(list_sources | xargs -0 -P"$(nproc)" -n40 bash -c '
           report=$("$0" --style=file --dry-run -Werror "$@" 2>&1) && exit 0
           names=$(sed -n "s/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p" \
                     <<<"$report" | sort -u)
           [[ -n $names ]] && { printf "%s\n" "$names"; exit 0; }
           printf "check-format: %s failed:\n%s\n" "$0" "$report" >&2
           exit 255' "$formatter" | sort)
if [[ -n $differ ]]; then
  echo "check-format: these files differ from .clang-format (scripts/check-format.sh --fix rewrites them):" >&2
  printf '  %s\n' $differ >&2
  exit 1
fi
