#!/usr/bin/env bash
# Installs what is missing, builds, gives the program its capture rights and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DVELNORA_TESTS=OFF
program=${VELNORA_BUILD_DIR:-$root/build}/velnora-connect

# Capture and raw probes need CAP_NET_RAW and CAP_NET_ADMIN; granting them to the
# binary lets everyone run it without root.
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
$sudo setcap cap_net_raw,cap_net_admin+eip "$program" \
  || echo "Aviso: sem permissao de captura (setcap falhou); MTR e Flow nao poderao capturar." >&2
exec "$program" "$@"
