#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs DriveBench on the emulated demo drive.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# The program shows windows: without a display it could only fail after the build.
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} ]]; then
  echo "demo: DriveBench needs a graphical display (X11 or Wayland), but DISPLAY and WAYLAND_DISPLAY" >&2
  echo "      are unset. Run the demo in a desktop session, or headless: xvfb-run -a bash scripts/demo.sh" >&2
  exit 1
fi
cat <<'SAY'
demo: 1. installs the Debian packages the build needs, where any are missing (that needs root);
      2. builds DriveBench and its servers, DriveBenchCFG and DriveBenchSetup in the release
         preset (not the tests and benchmarks): a few minutes the first time on 8 cores, seconds
         later;
      3. starts DriveBench on an emulated 8 GiB demo drive (build/release/demo): no real disk
         is touched.
SAY
bash "$here/setup.sh"
bash "$here/build.sh" release DriveBench DriveBenchCFG DriveBenchSetup
bin="$here/../build/release/bin"
# The demo runs on its own emulated drive (scripts/demo-drive.sh), never on a real disk, and with
# a hive of its own beside the build, into which DriveBench registers the servers beside it.
demo="$here/../build/release/demo"
bash "$here/demo-drive.sh" "$demo"
export DRIVEBENCH_DEVICE_MAP="$demo/devices.map"
export DRIVEBENCH_REGISTRY="$demo/registry.db"
# Without arguments the demo drive, PhysicalDrive0, is opened at once; "DriveBench FF" asks.
if [ $# -eq 0 ]; then set -- 0 0; fi
exec "$bin/DriveBench" "$@"
