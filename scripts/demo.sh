#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs DriveBench on the emulated demo drive.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cat <<'SAY'
demo: 1. installs the Debian packages the build needs, where any are missing (that needs root);
      2. builds DriveBench and its servers in the release preset (not the tests and benchmarks):
         a few minutes the first time on 8 cores, seconds later;
      3. starts DriveBench on an emulated 8 GiB demo drive (build/release/demo): no real disk
         is touched.
SAY
bash "$here/setup.sh"
bash "$here/build.sh" release DriveBench
bin="$here/../build/release/bin"
# The demo runs on its own emulated drive (scripts/demo-drive.sh), never on a real disk, and with
# a hive of its own beside the build, into which the in-process servers register themselves as
# an installer would.
demo="$here/../build/release/demo"
bash "$here/demo-drive.sh" "$demo"
export DRIVEBENCH_DEVICE_MAP="$demo/devices.map"
export DRIVEBENCH_REGISTRY="$demo/registry.db"
for lib in "$bin"/lib*.so; do
  [[ $lib == *Test* ]] && continue  # servers built only for the tests
  # grep reads the whole list: an early exit would fail nm on a broken pipe, and pipefail the test.
  if nm -D --defined-only "$lib" | grep -w DllRegisterServer >/dev/null; then "$bin/RegServer" /s "$lib"; fi
done
# Without arguments the demo drive, PhysicalDrive0, is opened at once; "DriveBench FF" asks.
if [ $# -eq 0 ]; then set -- 0 0; fi
exec "$bin/DriveBench" "$@"
