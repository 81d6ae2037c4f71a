#!/usr/bin/env bash
# Runs the guest tests of the storage layer and of the drive layer against a real kernel SCSI
# stack: ../shared/vm/run-vm boots a small Linux guest with an AHCI SATA disk (one ext4
# partition) and a scsi_debug disk whose sectors 4660-4663 fail with MEDIUM ERROR, and runs
# storage_guest_tests, benchEngineGuestTests and benchWindowGuestTests inside it, in one boot.
# The drive layer's tests compare the SATA disk's identity with what smartctl prints in the
# guest; the window tests show the disk in the drive identification and S.M.A.R.T. views. One
# drive-layer test deletes the scsi_debug disk through sysfs during a walk (a lost drive) and
# rescans its host afterwards.
# usage: scripts/vm-tests.sh [BUILD_DIR]      (default build/debug; needs root to install the
#        guest's packages once). Skips, saying why, when the guest cannot run here, unless
#        DRIVEBENCH_REQUIRE_GUEST=1 (as CI sets it): then a guest that cannot run fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [[ ${1:-} == --guest ]]; then
  # Inside the guest: put staged folders back at their own paths, mount the partition where
  # the tests expect it, then run each of them.
  shift
  while [[ ${1:-} == --bind ]]; do
    mkdir -p "${3}" && mount --bind "${2}" "${3}"
    shift 3
  done
  modprobe ext4 2>/dev/null || true
  mkdir -p /tmp/vol
  mount -t ext4 /dev/sda1 /tmp/vol
  export QT_QPA_PLATFORM=offscreen
  rc=0
  for tests in "$@"; do "$tests" --gtest_color=no || rc=1; done
  exit $rc
fi

build=$(cd "${1:-$here/../build/debug}" && pwd)
bins=("$build/bin/storage_guest_tests" "$build/bin/benchEngineGuestTests"
      "$build/bin/benchWindowGuestTests")
runvm=$(cd "$here/../.." && pwd)/shared/vm/run-vm
skip() {
  if [[ ${DRIVEBENCH_REQUIRE_GUEST:-0} == 1 ]]; then echo "vm-tests: FAILED: $*" >&2; exit 1; fi
  echo "vm-tests: SKIPPED: $*"; exit 0
}
for bin in "${bins[@]}"; do
  [[ -x $bin ]] || { echo "vm-tests: $bin is not built" >&2; exit 1; }
done
[[ -x $runvm ]] || skip "no guest runner at $runvm"

need=()
command -v qemu-system-x86_64 >/dev/null || need+=(qemu-system-x86)
ls /boot/vmlinuz-* >/dev/null 2>&1 || need+=(linux-image-amd64)
[[ -x /bin/busybox ]] || need+=(busybox-static)
command -v mkfs.ext4 >/dev/null || need+=(e2fsprogs)
# The guest runs the host's programs: smartctl is the drive layer's reference for the disk's identity.
[[ -x /usr/sbin/smartctl ]] || need+=(smartmontools)
if [[ ${#need[@]} -gt 0 ]]; then
  [[ $(id -u) == 0 ]] || skip "the guest needs ${need[*]}, and installing them needs root"
  echo "vm-tests: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null && apt-get install -y -qq "${need[@]}" >/dev/null ||
    skip "could not install ${need[*]}"
fi

# The guest sees this machine's files read-only and a fresh tmpfs on /tmp, with the folder it
# is started in mounted writable. A checkout under /tmp is therefore staged outside it, and the
# guest binds the staged copies back to their own paths (the tests have them compiled in).
root=$(cd "$here/.." && pwd)
binds=()
guest_script=$here/vm-tests.sh
if [[ $root == /tmp/* || $build == /tmp/* ]]; then
  work=$(mktemp -d "${XDG_CACHE_HOME:-$HOME/.cache}/drivebench-vm.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/source" "$work/build"
  tar -C "$root" --exclude=./build -cf - . | tar -C "$work/source" -xf -
  cp -a "$build/bin" "$work/build/"
  binds=(--bind "$work/source" "$root" --bind "$work/build" "$build")
  guest_script=$work/source/scripts/vm-tests.sh
else
  work=$(mktemp -d "$build/vm-tests.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi

# A 64 MiB disk: an MBR with one Linux partition from sector 2048 to the end, formatted ext4.
img=$work/sata.img
truncate -s 64M "$img"
mkfs.ext4 -q -F -E offset=$((2048 * 512)) "$img" 63M
printf '\x00\x00\x00\x00\x83\x00\x00\x00\x00\x08\x00\x00\x00\xf8\x01\x00' |
  dd of="$img" bs=1 seek=446 conv=notrunc status=none
printf '\x55\xaa' | dd of="$img" bs=1 seek=510 conv=notrunc status=none

rc=0
(cd "$work" && "$runvm" --timeout 900 --sata "$img,model=BENCHDISK,serial=SN1" \
  --scsi-debug "dev_size_mb=16 opts=2 dsense=1 medium_error_start=4660 medium_error_count=4" \
  -- bash "$guest_script" --guest "${binds[@]}" "${bins[@]}") || rc=$?
case $rc in
  0) echo "vm-tests: passed" ;;
  125) skip "the guest did not boot on this machine" ;;
  124) echo "vm-tests: the guest timed out" >&2; exit 1 ;;
  *) echo "vm-tests: failed ($rc)" >&2; exit "$rc" ;;
esac
