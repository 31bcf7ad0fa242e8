#!/usr/bin/env bash
# A small internet of network namespaces for the WAN diagnosis:
#
#   PREFIX-ws -- [PREFIX-r1 -- [PREFIX-r2 --]] PREFIX-net
#
# PREFIX-net is the internet: its core router (198.51.100.129 towards the
# customer's edge at 198.51.100.130/30) and, on its loopback:
#   198.51.100.10:3478  STUN server A (coturn, RFC 5780: other address 198.51.100.11:3479)
#   203.0.113.10:3478   STUN server B (coturn, RFC 5780: other address 203.0.113.11:3479)
#   198.51.100.80:80    HTTP (scripts/netns-internet-http.py): /checkip/, /plain,
#                       /json/ADDR, /portal, /slow
#   203.0.113.53        the NAT trace's target (answers ping)
#
# Topologies; the workstation PREFIX-ws reaches the internet through "eth0":
#   public       ws is the edge (198.51.100.130), no NAT
#   nat          ws 192.168.1.10 behind r1, nft masquerade (a cone NAT; Linux
#                filters inbound UDP by address and port)
#   symmetric    as nat with masquerade fully-random: a new port per destination
#   double       ws 192.168.1.10 behind r1 (NAT, WAN 10.0.0.2) behind r2 (NAT)
#   cgnat        ws 100.72.5.9/24 (carrier-grade range on its own adapter) behind r1
#   fullcone     as nat, and r1 forwards unsolicited UDP to ws (endpoint-independent filtering)
#   restricted   as nat, and r1 lets in UDP from any address ws has sent to
#                (address-dependent filtering)
#   stun-silent  as nat, the STUN servers silent
#   silent       as nat, every server silent (HTTP, STUN, the trace target)
#
#   netns-internet.sh up PREFIX TOPOLOGY
#   netns-internet.sh down PREFIX
# Servers started here are recorded by pid in /tmp/PREFIX.internet and ended
# by "down", which also removes every PREFIX-* namespace.
set -euo pipefail

action=${1:?up or down}
prefix=${2:?namespace prefix}
here=$(cd "$(dirname "$0")" && pwd)
state=/tmp/$prefix.internet
net=$prefix-net

down() {
  if [[ -d $state ]]; then
    for pidfile in "$state"/*.pid; do
      [[ -e $pidfile ]] && kill "$(cat "$pidfile")" 2>/dev/null || true
    done
    rm -rf "$state"
  fi
  for ns in $(ip netns list | awk '{print $1}' | grep -E "^$prefix-(ws|r[0-9]|net)$" || true); do
    ip netns del "$ns"
  done
}

node() {  # NAME [forwarding]
  ip netns add "$1"
  ip -n "$1" link set lo up
  ip netns exec "$1" sysctl -qw net.ipv4.icmp_ratelimit=0 net.ipv4.ip_forward="${2:-0}" \
    net.ipv4.ping_group_range="0 2147483647"
}

link() {  # A A-IFNAME A-ADDRESS B B-IFNAME B-ADDRESS
  ip -n "$1" link add "$2" type veth peer name "$5" netns "$4"
  ip -n "$1" addr add "$3" dev "$2"
  ip -n "$4" addr add "$6" dev "$5"
  ip -n "$1" link set "$2" up
  ip -n "$4" link set "$5" up
}

# A NAT router: LAN towards the workstation, WAN towards the internet.
nat_router() {  # NAME MASQUERADE-FLAGS
  ip netns exec "$1" nft -f - <<NFT
table ip router {
  chain postrouting { type nat hook postrouting priority srcnat; oifname "wan" masquerade $2; }
}
NFT
}

# Inbound UDP that matches no connection is forwarded to the workstation
# (port kept), from anyone or only from addresses it has sent to.
open_filter() {  # NAME any|contacted
  local match=""
  [[ $2 == contacted ]] && match="ip saddr @peers"
  ip netns exec "$1" nft -f - <<NFT
table ip router {
  set peers { type ipv4_addr; flags dynamic, timeout; timeout 2m; }
  chain forward { type filter hook forward priority filter; iifname "lan" meta l4proto udp update @peers { ip daddr }; }
  chain prerouting { type nat hook prerouting priority dstnat; iifname "wan" $match udp dport 1024-65535 dnat to 192.168.1.10; }
}
NFT
}

silence() {  # nft set of what the internet stops answering
  ip netns exec "$net" nft -f - <<NFT
table inet silence {
  chain input { type filter hook input priority filter; $1 }
}
NFT
}

start_internet() {
  node "$net" 1
  local address
  for address in 198.51.100.10 198.51.100.11 198.51.100.80 203.0.113.10 203.0.113.11 203.0.113.53; do
    ip -n "$net" addr add "$address/32" dev lo
  done
  mkdir -p "$state"
  local server
  for server in "a 198.51.100.10 198.51.100.11" "b 203.0.113.10 203.0.113.11"; do
    set -- $server
    ip netns exec "$net" turnserver -n -S -L "$2" -L "$3" -p 3478 --no-tls --no-dtls --no-cli --no-tcp \
      -b "$state/stun-$1.db" --pidfile "$state/stun-$1.turnserver-pid" --log-file "$state/stun-$1.log" \
      --simple-log >/dev/null 2>&1 &
    echo $! >"$state/stun-$1.pid"
  done
  ip netns exec "$net" python3 "$here/netns-internet-http.py" 198.51.100.80 80 >"$state/http.log" 2>&1 &
  echo $! >"$state/http.pid"
}

wait_servers() {
  local listening
  for _ in $(seq 100); do
    listening=$(ip netns exec "$net" ss -Hlntu)
    if grep -q '198.51.100.80:80 ' <<<"$listening" &&
      [[ $(grep -cE '(198\.51\.100\.1[01]|203\.0\.113\.1[01]):347[89] ' <<<"$listening") -ge 8 ]]; then
      return 0
    fi
    sleep 0.1
  done
  echo "netns-internet: servers did not start" >&2
  cat "$state"/*.log >&2 || true
  return 1
}

# The workstation, on "eth0", with its address and gateway.
workstation() {  # PEER PEER-IFNAME PEER-ADDRESS WS-ADDRESS GATEWAY
  node "$prefix-ws"
  link "$1" "$2" "$3" "$prefix-ws" eth0 "$4"
  ip -n "$prefix-ws" route add default via "$5"
}

edge() {  # NODE: the customer's edge towards the internet
  link "$net" cust 198.51.100.129/30 "$1" wan 198.51.100.130/30
  ip -n "$1" route add default via 198.51.100.129
}

up() {
  local topology=${1:?topology}
  down
  start_internet
  case $topology in
    public)
      node "$prefix-ws"
      link "$net" cust 198.51.100.129/30 "$prefix-ws" eth0 198.51.100.130/30
      ip -n "$prefix-ws" route add default via 198.51.100.129
      ;;
    nat | symmetric | fullcone | restricted | stun-silent | silent)
      node "$prefix-r1" 1
      edge "$prefix-r1"
      workstation "$prefix-r1" lan 192.168.1.1/24 192.168.1.10/24 192.168.1.1
      if [[ $topology == symmetric ]]; then nat_router "$prefix-r1" fully-random; else nat_router "$prefix-r1" ""; fi
      [[ $topology == fullcone ]] && open_filter "$prefix-r1" any
      [[ $topology == restricted ]] && open_filter "$prefix-r1" contacted
      [[ $topology == stun-silent ]] && silence "udp dport { 3478, 3479 } drop;"
      [[ $topology == silent ]] && silence "udp dport { 3478, 3479 } drop; tcp dport 80 drop; ip daddr 203.0.113.53 drop;"
      ;;
    double)
      node "$prefix-r2" 1
      edge "$prefix-r2"
      node "$prefix-r1" 1
      link "$prefix-r2" lan 10.0.0.1/24 "$prefix-r1" wan 10.0.0.2/24
      ip -n "$prefix-r1" route add default via 10.0.0.1
      workstation "$prefix-r1" lan 192.168.1.1/24 192.168.1.10/24 192.168.1.1
      nat_router "$prefix-r1" ""
      nat_router "$prefix-r2" ""
      ;;
    cgnat)
      node "$prefix-r1" 1
      edge "$prefix-r1"
      workstation "$prefix-r1" lan 100.72.5.1/24 100.72.5.9/24 100.72.5.1
      nat_router "$prefix-r1" ""
      ;;
    *)
      echo "netns-internet: unknown topology '$topology'" >&2
      return 2
      ;;
  esac
  wait_servers
}

case $action in
  up) up "${3:-}" ;;
  down) down ;;
  *) echo "usage: $0 up PREFIX TOPOLOGY | down PREFIX" >&2; exit 2 ;;
esac
