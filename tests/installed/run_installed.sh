#!/usr/bin/env bash
# run_installed.sh BUILD_DIR SOURCE_DIR CHECK: installs BUILD_DIR into a fresh
# prefix and runs CHECK with PREFIX, SOURCE_DIR and WORK (a scratch folder)
# in its environment.  HOST_CFLAGS: extra flags for the programs a check
# compiles (the sanitizer runtime of a sanitized build).
set -euo pipefail
build=$1 src=$2 check=$3
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PREFIX=$WORK/prefix
cmake --install "$build" --prefix "$PREFIX" >/dev/null
export PREFIX WORK SOURCE_DIR=$src HOST_CFLAGS=${HOST_CFLAGS:-}
cd "$WORK"
bash "$check"
