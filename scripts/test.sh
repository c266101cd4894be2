#!/usr/bin/env bash
# Installs what is missing, builds Vorla and its tests, and runs every test.
# Usage: scripts/test.sh [extra cmake arguments, e.g. -DVORLA_ASAN=ON]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VORLA_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "$@"
cmake --build "$build" -j "$(nproc)"

# GUI, browser and RDP tests need a display: run the whole suite under a virtual X server.
# One test at a time: many tests start X servers, RDP servers and network namespaces of their
# own. A test that fails is run again, up to three runs in all, and the log shows each failure.
cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  ctest --output-on-failure -j 1 --repeat until-pass:3
