#!/usr/bin/env bash
# Configures and builds one preset (debug, release or asan): scripts/build.sh [PRESET [TARGET...]];
# with targets, only those and what they need.
set -euo pipefail
preset=${1:-debug}
shift || true
cd "$(dirname "$0")/.."
# ccache (when installed) shares objects between checkouts: paths are hashed relative to this one.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake --preset "$preset" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build --preset "$preset" -j"${DRIVEBENCH_JOBS:-$(nproc)}" "${targets[@]}"
