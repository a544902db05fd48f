#!/bin/sh
# One size of the large-vCenter benchmark, as root, in network and mount
# namespaces of its own, with a high limit on open files (the bench holds a
# front per host):
#
#   bench/scale/run.sh HOSTS VMS [TEST]      # TEST: Cycles (default), Beside, ...
#
# BUILD (build) is the build folder; generated inventories are kept in
# VMWP_INVENTORY_CACHE (/var/tmp/vmwp-scale-inventory); the VMWP_SCALE_* variables of
# scale_bench.cc pass through.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$here/build}
hosts=${1:?hosts}
vms=${2:?VMs per host}
test=${3:-Cycles}
ulimit -n "$(ulimit -Hn)"
export VMWP_SCALE_HOSTS="$hosts" VMWP_SCALE_VMS="$vms" VMWP_VCSIM_READY_SECONDS=${VMWP_VCSIM_READY_SECONDS:-1200} \
  VMWP_INVENTORY_CACHE=${VMWP_INVENTORY_CACHE:-/var/tmp/vmwp-scale-inventory}
exec "$here/tests/main/in_namespace.sh" "$build/bench/scale/scale_bench" \
  --gtest_filter="Hosts/ScaleBench.$test/$hosts"
