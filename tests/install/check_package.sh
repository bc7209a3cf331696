#!/usr/bin/env bash
# Makes the Debian package of this build in a scratch folder and checks it with
# scripts/check-deb, lintian included.
#   check_package.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR
set -euo pipefail

build=$1
source=$2
scratch=$3

mkdir -p "$scratch"
out=$(mktemp -d "$scratch/package-XXXXXX")
trap 'rm -rf "$out"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log" >&2
  exit 1
}
"$source/scripts/check-deb" "$(ls "$out"/quarvix_*.deb)"
