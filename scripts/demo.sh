#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs DriveBench on an emulated demo drive.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/setup.sh"
bash "$here/build.sh" release
bin="$here/../build/release/bin"
if [ ! -x "$bin/DriveBench" ]; then
  echo "DriveBench is not built yet: this checkout has only the platform layer." >&2
  exit 1
fi
# The in-process servers register themselves into the user's hive, as an installer would.
for lib in "$bin"/lib*.so; do
  if nm -D --defined-only "$lib" | grep -qw DllRegisterServer; then "$bin/RegServer" /s "$lib"; fi
done
exec "$bin/DriveBench" "$@"
