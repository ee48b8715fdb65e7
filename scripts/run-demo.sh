#!/usr/bin/env bash
# README command 1: set up, build, and run the main job.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
lumo_build build -DCMAKE_BUILD_TYPE=Release
cd "$LUMO_ROOT/build"
./bin/clipdeck_demo
