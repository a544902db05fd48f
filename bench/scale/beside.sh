#!/bin/bash
# The plugin beside Zabbix 6.0's VMware collector on the same inventory, in
# one window: HOSTS standalone hosts of VMS VMs, each side served by a
# simulator of its own, every plugin kind and Zabbix's collector at 60 s.
#
#   sudo bench/scale/beside.sh [HOSTS (100)] [VMS (20)]
#
# As root; it makes its own network and mount namespaces. Zabbix comes from
# ZP_PEER (/work/shared/peers/zabbix_peer.sh), whose inventory is four
# hosts: a copy of it with HOSTS hosts is run from its work folder, set up
# and discovered first, then measured (3 warm-up cycles, ZP_CYCLES
# untraced, ZP_TRACED_CYCLES traced for its SOAP calls and connections)
# while the plugin's Beside test prints each 60 s period beside it.
# Results: the plugin's in $ZP_WORK/beside.plugin.log, Zabbix's in
# $ZP_WORK/results/ and $ZP_WORK/beside.zabbix.log; both sides' log lines
# carry the clock, so the periods that fall in Zabbix's window can be read
# off. Zabbix's packages must be installed already (the namespace has no
# network): `bash zabbix_peer.sh` installs them outside it. ZP_REUSE=1
# measures again on the database an earlier run set up and discovered.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$here/build}
hosts=${1:-100}
vms=${2:-20}
peer=${ZP_PEER:-/work/shared/peers/zabbix_peer.sh}
export ZP_WORK=${ZP_WORK:-/var/tmp/zabbix_peer} ZP_SIZES=$vms
export ZP_CYCLES=${ZP_CYCLES:-5} ZP_TRACED_CYCLES=${ZP_TRACED_CYCLES:-3}

if [ "${1:-}" != --inside ]; then
  [ "$(id -u)" = 0 ] || { echo "run as root" >&2; exit 1; }
  ulimit -n "$(ulimit -Hn)"
  exec "$here/tests/main/in_namespace.sh" bash "$0" --inside "$hosts" "$vms"
fi
hosts=$2
vms=$3
mkdir -p "$ZP_WORK"
copy=$ZP_WORK/zabbix_peer.$hosts.sh
# HOSTS standalone hosts instead of four; `run` sets up and discovers only.
sed -e "s/-standalone-host 4 -vm/-standalone-host $hosts -vm/g" \
  -e "s/zp discover \$((4 + 4 \* n))/zp discover \$(($hosts + $hosts * n))/" \
  -e '/^run_size() {/,/^}/{/^  measure_size "\$n"$/d}' \
  -e 's|local n=$1 dir=$W/inv/$1|local n=$1 dir=$W/inv/'"$hosts"'x$1|' \
  -e 's|-load "$W/inv/$n"|-load "$W/inv/'"$hosts"'x$n"|' \
  "$peer" >"$copy"
grep -q "standalone-host $hosts" "$copy" && grep -q "zp discover \$(($hosts" "$copy" ||
  { echo "could not adapt $peer to $hosts hosts" >&2; exit 1; }
trap 'bash "$copy" stop' EXIT
if [ -n "${ZP_REUSE:-}" ]; then
  # The database a previous run discovered: measure again without set-up.
  : >"$ZP_WORK/beside.zabbix.log"
else
  echo "$(date +%T) Zabbix: set-up and discovery" >&2
  bash "$copy" run "$vms" >"$ZP_WORK/beside.zabbix.log" 2>&1 ||
    { tail -30 "$ZP_WORK/beside.zabbix.log" >&2; exit 1; }
fi
echo "$(date +%T) the plugin beside, Zabbix measuring" >&2
periods=$(( 3 + ZP_CYCLES + (ZP_TRACED_CYCLES > 0 ? ZP_TRACED_CYCLES + 2 : 0) + 1 ))
VMWP_SCALE_HOSTS=$hosts VMWP_SCALE_VMS=$vms VMWP_SCALE_BESIDE_PERIODS=$periods \
  "$build/bench/scale/scale_bench" --gtest_filter="Hosts/ScaleBench.Beside/$hosts" \
  >"$ZP_WORK/beside.plugin.log" 2>&1 &
bench=$!
sleep 30
bash "$copy" measure "$vms" >>"$ZP_WORK/beside.zabbix.log" 2>&1 || tail -30 "$ZP_WORK/beside.zabbix.log" >&2
wait $bench || true
cat "$ZP_WORK/beside.plugin.log"
grep -E "measuring|^\{|cycles" "$ZP_WORK/beside.zabbix.log" || true
cat "$ZP_WORK/results.md" 2>/dev/null || true
