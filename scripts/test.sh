#!/usr/bin/env bash
# Sets up a fresh machine, builds and runs every test: scripts/test.sh [asan|debug|release].
# The default, asan (debug with AddressSanitizer and UBSan), is what CI runs and what to run
# before a commit; debug is quicker to build for daily work.
set -euo pipefail
preset=${1:-asan}
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/setup.sh"
# Every C++ file as .clang-format lays it out, before anything is built.
bash "$here/check-format.sh"
bash "$here/build.sh" "$preset"
cd "$here/.."
export QT_QPA_PLATFORM=offscreen
ctest --preset "$preset" -j"$(nproc)" --timeout 600
# The storage layer against a real kernel SCSI stack, in a small guest (skips when it cannot boot).
bash "$here/vm-tests.sh" "build/$preset"
