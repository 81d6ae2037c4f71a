#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on a fresh Debian 12 machine (as root).
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config
          qt6-base-dev libgl-dev libsqlite3-dev zlib1g-dev
          libqt6sql6-sqlite libqt6sql6-psql postgresql libpq-dev
          sqlite3                # dataStorageBench compares its searches with the sqlite3 shell
          libgtest-dev libgmock-dev libbenchmark-dev
          libcups2-dev cups-daemon cups-client
          libpcre2-dev           # the script engine's regular expressions
          libqscintilla2-qt6-dev # the script editor
          ccache                 # reuses objects between builds and checkouts
          clang-format-14        # scripts/check-format.sh: the version the tree is formatted with
          xdg-utils              # xdg-open: files, folders, pages and help open in the desktop's programs
          xvfb python3)  # scriptBench compares the script engine with Debian's /usr/bin/python3
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "setup: ${missing[*]} must be installed, which needs root: run this as root" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
