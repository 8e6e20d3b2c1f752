#!/usr/bin/env bash
# Sets everything up, builds Tarnwick and starts it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
bash tools/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build/release Tarnwick
exec build/release/Tarnwick_artefacts/RelWithDebInfo/Tarnwick "$@"
