#!/usr/bin/env bash
# Installs the Debian packages of scripts/deps.txt that are missing, then
# configures and builds incrementally. Sourced by ./run and ./test.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

missing_packages() {
  local pkg
  while read -r pkg; do
    pkg=${pkg%%#*}
    pkg=$(echo "$pkg" | xargs)
    [ -n "$pkg" ] || continue
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      echo "$pkg"
    fi
  done < "$top/scripts/deps.txt"
}

install_missing() {
  local pkgs
  pkgs=$(missing_packages)
  [ -n "$pkgs" ] || return 0
  echo "Installing missing packages: $(echo $pkgs)"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  # shellcheck disable=SC2086
  $sudo apt-get install -y -q --no-install-recommends $pkgs
}

# build_tree DIR BUILD_TYPE [extra cmake args...]
build_tree() {
  local dir=$1 type=$2
  shift 2
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
  fi
  cmake --build "$dir" --parallel "$(nproc)"
}
