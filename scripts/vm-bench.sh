#!/usr/bin/env bash
# Runs the whole-test benchmark inside the guest of ../shared/vm/run-vm against the kernel's
# SCSI stack: a verify and a read test over a 512 MiB scsi_debug disk through SG_IO, each
# against dd iflag=direct at the same block size on the same disk, in one boot.
# usage: scripts/vm-bench.sh [BUILD_DIR]      (default build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/release}" && pwd)
bench=$build/bin/testRunBench
runvm=$(cd "$here/../.." && pwd)/shared/vm/run-vm
[[ -x $bench ]] || { echo "vm-bench: $bench is not built (bash scripts/build.sh release)" >&2; exit 1; }
[[ -x $runvm ]] || { echo "vm-bench: no guest runner at $runvm" >&2; exit 1; }
work=$(mktemp -d "$build/vm-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The disk lives in the guest's memory: the guest gets room for it beside itself.
(cd "$work" && "$runvm" --mem 2048 --timeout 3000 --scsi-debug "dev_size_mb=512" -- "$bench" --guest /dev/sda)
