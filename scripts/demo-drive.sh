#!/usr/bin/env bash
# Writes the demo's emulated drive into a folder: demo.drive (an 8 GiB SATA disk whose transfer
# rate falls from 180 to 90 MB/s across the surface, with a slowing zone, slow and bad places,
# and S.M.A.R.T. attributes, thresholds and logs that tell of them) and devices.map, which names it
# PhysicalDrive0. The drive's image, demo.img, is made (sparse) on first open and
# kept, so what a demo run writes stays for the next one.
# usage: scripts/demo-drive.sh FOLDER
set -euo pipefail
folder=${1:?usage: demo-drive.sh FOLDER}
mkdir -p "$folder"

# A 512-byte log as "log XX = ..." lines: zeros, with "OFFSET:BYTE BYTE ..." pieces laid over
# them (offsets decimal, bytes hexadecimal). The drive keeps the checksum in byte 511 right.
log_lines() {
  local address=$1 piece offset byte
  shift
  local bytes=()
  for ((offset = 0; offset < 511; offset++)); do bytes[offset]=00; done
  for piece in "$@"; do
    offset=${piece%%:*}
    for byte in ${piece#*:}; do bytes[offset++]=$byte; done
  done
  for ((offset = 0; offset < 511; offset += 32)); do
    echo "log $address = ${bytes[*]:offset:32}"
  done
}

{
  cat <<'DRIVE'
# The demo drive.
image = demo.img
sectors = 16777216
sector size = 512
vendor = ATA
product = DEMO DISK 8G
revision = DM01
serial = DEMO00001
model = DEMO DISK 8G
firmware = DM01
bus = sata
ata = sat
# Fast outer zones, slower inner ones: a verify of the whole drive takes about a minute. Blocks
# of 256 KiB (the largest transfer, as many adapters have it) take 1.5 to 3 ms: within the
# default verify threshold of 5 ms, so that the timing map shows most blocks good.
rate = 180-90 MB/s
max transfer = 262144

# A zone of weak sectors that the drive reads again: each block takes some 10 ms, "With delay"
# on the map.
fault = slow 4000000-4399999 delay 8
# A few places a surface test finds: slow blocks, bad sectors, and one that recovers on retry.
fault = slow 1000000-1000999 delay 120
fault = slow 6000000-6002047 delay 400
fault = read 9000000-9000003
fault = intermittent 12000000-12000007 times 1
fault = slow 15000000-15000255 delay 900

smart = enabled
attribute 1 = flags 000F value 100 worst 99 raw 0 threshold 51       # read error rate
attribute 3 = flags 0027 value 178 worst 175 raw 6083 threshold 21   # spin-up time
attribute 4 = flags 0032 value 100 worst 100 raw 415 threshold 0     # start/stop count
attribute 5 = flags 0033 value 197 worst 197 raw 24 threshold 140    # reallocated sectors
attribute 7 = flags 002E value 200 worst 200 raw 0 threshold 0       # seek error rate
attribute 9 = flags 0032 value 97 worst 97 raw 2741 threshold 0      # power-on hours
attribute 10 = flags 0032 value 100 worst 100 raw 0 threshold 0      # spin retry count
attribute 12 = flags 0032 value 100 worst 100 raw 409 threshold 0    # power cycles
attribute 194 = flags 0022 value 110 worst 95 raw 40 threshold 0     # temperature
attribute 196 = flags 0032 value 176 worst 176 raw 24 threshold 0    # reallocation events
attribute 197 = flags 0032 value 200 worst 200 raw 4 threshold 0     # pending sectors
attribute 198 = flags 0030 value 200 worst 200 raw 4 threshold 0     # offline uncorrectable
attribute 199 = flags 0032 value 200 worst 200 raw 0 threshold 0     # interface CRC errors

# The last extended self-test stopped at the bad sectors; a self-test run now does the same.
offline status = 82
self-test status = 73
self-test result = 73
DRIVE

  # Self-test log: a short test without error at 2700 hours, an extended one that failed at
  # LBA 9000000 (00895440h) at 2741 hours; byte 508 points at the latest entry.
  log_lines 06 "0:01 00" \
    "2:01 00 8C 0A 00 FF FF FF FF" \
    "26:02 73 B5 0A 00 40 54 89 00" \
    "508:02"
  # Summary error log: one error, the READ DMA of LBA 9000000 that ended in UNC; the command
  # is the last of its five command records, the error record follows them (drive active, at
  # 2741 hours); one error in all.
  log_lines 01 "0:01 01" \
    "50:00 00 08 40 54 89 E0 C8 10 27 A8 00" \
    "62:00 40 08 40 54 89 E0 51" \
    "89:03 B5 0A" \
    "452:01 00"
} >"$folder/demo.drive"

echo "PhysicalDrive0 = demo.drive" >"$folder/devices.map"
