#!/usr/bin/env bash
# Shared set-up of the two README commands: installs the Debian packages that
# are missing (a second run installs nothing) and provides lumo_build.
set -euo pipefail
LUMO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export LUMO_ROOT

lumo_install_missing() {
  local missing=() p
  for p in $(grep -v '^#' "$LUMO_ROOT/scripts/packages.txt"); do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]} == 0)); then
    echo "setup: every package is installed"
    return
  fi
  local sudo=""
  [[ $(id -u) -eq 0 ]] || sudo=sudo
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# lumo_build <folder> [cmake options...]: configures and builds the whole tree.
lumo_build() {
  local dir=$1
  shift
  cmake -S "$LUMO_ROOT" -B "$LUMO_ROOT/$dir" "$@"
  cmake --build "$LUMO_ROOT/$dir" -j"$(nproc)"
}

lumo_install_missing
