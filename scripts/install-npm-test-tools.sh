#!/usr/bin/env bash
# The npm tools the report tests drive, at pinned versions, into a folder of
# the build (never committed): the Nu Html Checker (run with Debian's Java)
# and playwright-core (run with Debian's chromium; it downloads no browser).
# Quick when they are there already.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${VELNORA_NPM_DIR:-${VELNORA_BUILD_DIR:-$root/build}/npm-tools}
packages=(vnu-jar@26.10.12 playwright-core@1.66.0)

installed() {
  local pinned name version
  for pinned in "${packages[@]}"; do
    name=${pinned%@*}
    version=${pinned##*@}
    [[ -f $dir/node_modules/$name/package.json ]] || return 1
    grep -q "\"version\": \"$version\"" "$dir/node_modules/$name/package.json" || return 1
  done
}
installed && exit 0
mkdir -p "$dir"
# No install scripts: vnu-jar's would fetch a Java of its own.
npm install --prefix "$dir" --no-save --ignore-scripts --no-audit --no-fund --loglevel=error "${packages[@]}"
