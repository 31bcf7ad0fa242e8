#!/usr/bin/env bash
# Installs what is missing, builds, gives the capture helper its rights and
# starts the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DVELNORA_TESTS=OFF
build=${VELNORA_BUILD_DIR:-$root/build}
helper=$build/velnora-connect-capture

# Capture and raw probes need CAP_NET_RAW and CAP_NET_ADMIN. Only the small
# capture helper gets them; the window runs without any and starts the helper
# for each capture. Only its owner and group may run it.
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
chmod o-rwx "$helper"
$sudo setcap cap_net_raw,cap_net_admin+ep "$helper" \
  || echo "Aviso: sem permissao de captura (setcap falhou); MTR e Flow nao poderao capturar." >&2
exec "$build/velnora-connect" "$@"
