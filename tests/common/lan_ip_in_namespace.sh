#!/usr/bin/env bash
# Runs the LAN address test in network namespaces of its own, each with two adapters whose order
# differs from the routes: the first adapter carries a route to a documentation range, the second
# the default route. Exits 77 (skipped) where the system allows no namespace.
set -euo pipefail
tests=$1

unshare --user --map-root-user --net true 2>/dev/null || { echo "no network namespace here"; exit 77; }

run_case() {  # expected answer, then the commands that shape the namespace's network
  local expected=$1 setup=$2
  unshare --user --map-root-user --net bash -euc "
    ip link set lo up
    for adapter in first second; do
      ip link add \$adapter type veth peer name \$adapter-end && ip link set \$adapter-end up && ip link set \$adapter up
    done
    ip addr add 10.1.0.2/24 dev first && ip addr add 192.168.50.7/24 dev second
    $setup
    KORVANTA_EXPECTED_LAN_IP=$expected exec '$tests' --gtest_filter=LanIp.IsTheAddressOfTheAdapterThatCarriesInternetTraffic
  "
}

# The default route leaves through the second adapter; a lab network or a VPN routes the documentation range through the first.
run_case 192.168.50.7 "ip route add default via 192.168.50.1 dev second; ip route add 192.0.2.0/24 dev first"
# The order of the adapters does not matter, only the route.
run_case 10.1.0.2 "ip route add default via 10.1.0.1 dev first"
# No route to the Internet: no LAN address.
run_case none "ip route add 192.0.2.0/24 dev first"
