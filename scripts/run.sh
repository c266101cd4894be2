#!/usr/bin/env bash
# Installs what is missing, builds Vorla and starts it.
# The program keeps its database next to the executable: build-run/SvrDB.json (VORLA_APPDIR moves it).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VORLA_BUILD_DIR:-$root/build-run}"

"$root/scripts/install-deps.sh"
# Configure a new build folder only: Ninja re-runs CMake by itself when a CMake file changed.
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLA_BENCH=OFF
fi
cmake --build "$build" -j "$(nproc)" --target vorla
exec "$build/vorla" "$@"
