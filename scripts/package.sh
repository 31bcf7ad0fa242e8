#!/usr/bin/env bash
# Builds the Debian package: build/velnora-connect_VERSION_ARCH.deb (or in
# $VELNORA_BUILD_DIR). Extra arguments go to cmake, as for build.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELNORA_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" "$@"
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/velnora-connect_*.deb
