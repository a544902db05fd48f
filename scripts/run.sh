#!/usr/bin/env bash
# Runs the plugin's main job on this machine: builds what is missing, starts
# the vSphere simulator (one ESXi host), the decipher and agent-core
# stand-ins and the plugin with an example configuration and host list, and
# shows the messages arriving at the agent core as they come, until Ctrl-C
# stops everything it started.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cache=${VMWP_CACHE:-$HOME/.cache/vmwp}
build=${VMWP_BUILD_DIR:-$root/build}

echo "== installing what is missing (Debian packages, the vSphere simulator)"
"$root/scripts/install-deps.sh"
"$root/scripts/build-vcsim.sh"
# The test command's compiler cache and settings, so that objects it built
# (in any checkout) are not built again here.
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/vmwp/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
echo "== building the plugin and the stand-ins in $build"
echo "   (a fresh clone takes about 10 minutes on 2 cores, seconds once built or cached)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target vmware_agent_plugin agent_core_stub decipher_stub vsphere_front

work=$(mktemp -d /tmp/vmwp-run.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -INT "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  echo "== stopped; log and records kept in $work"
}
trap cleanup EXIT
trap 'exit 0' INT TERM

plugin="$build/bin/vmware_agent_plugin"
echo "== Version"
"$plugin" Version
echo

# The simulator, with the test CA's certificate so verification stays on.
"$cache/bin/vcsim" -l 127.0.0.1:0 -esx -tlscert "$cache/tls/server.pem" \
  -tlskey "$cache/tls/server-key.pem" >"$work/vcsim.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q GOVC_URL "$work/vcsim.out" && break; sleep 0.1; done
sim=$(sed -n 's|.*GOVC_URL=https://[^@]*@\([^/]*\)/sdk.*|\1|p' "$work/vcsim.out")
echo "== vSphere simulator at $sim"

# The simulator answers the health probe (/sdk/vimService.wsdl) with 404, which
# the plugin reads as a host that is down; the front answers it and forwards
# the rest.
"$build/tools/vsphere_front/vsphere_front" --backend "$sim" --cert "$cache/tls/server.pem" \
  --key "$cache/tls/server-key.pem" --ca "$cache/tls/ca.pem" >"$work/front.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q "listening on" "$work/front.out" && break; sleep 0.1; done
address=$(sed -n 's|.*listening on ||p' "$work/front.out")
echo "== host address (front of the simulator) $address"

# The host's hardware UUID, which the agent core knows the host by.
export GOVC_URL="https://user:pass@$sim/sdk" GOVC_TLS_CA_CERTS="$cache/tls/ca.pem"
uuid=$("$cache/bin/govc" object.collect -s "$("$cache/bin/govc" find / -type h | head -1)" \
  hardware.systemInfo.uuid)

# Development credentials of the simulator; never put real ones here.
cat >"$work/hosts.json" <<JSON
[{"regID": "reg-1", "address": "$address", "username": "user", "password": "pass",
  "uuid": "$uuid", "guid": "host-guid-1", "targetIPs": [], "vcenterIP": "", "KeyName": "esx"}]
JSON
# The example configuration with the test CA and demo periods: data kinds
# every 10 to 30 seconds instead of minutes.
python3 - "$root/examples/vmware_agent_plugin_cfg.json" "$cache/tls/ca.pem" \
  >"$work/vmware_agent_plugin_cfg.json" <<'PY'
import json, sys
cfg = json.load(open(sys.argv[1]))
cfg["tlsCAFile"] = sys.argv[2]
cfg["watchdog"]["pingInterval"] = "5s"
cfg["broadcastInterval"] = {"hostsInfo": "30s", "vcenterInfo": "30s", "performance": "10s",
                            "services": "20s", "events": "20s", "sensors": "20s",
                            "datastores": "20s"}
json.dump(cfg, sys.stdout, indent=2)
PY

"$build/tools/decipher_stub/decipher_stub" >"$work/decipher.out" 2>&1 &
pids+=($!)
"$build/tools/agent_core_stub/agent_core_stub" serve --channel "$work/plugin-to-core.sock" \
  --record "$work/records.jsonl" --hosts "$work/hosts.json" >"$work/core.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$work/plugin-to-core.sock" ] && [ -S /tmp/decipher-service-channel ] && break; sleep 0.1; done

echo "== starting the plugin (log: $work/vmware_agent_plugin.log)"
"$plugin" "$work/vmware_agent_plugin_cfg.json" "$work/vmware_agent_plugin.log" \
  "$work/core-to-plugin.sock" "$work/plugin-to-core.sock" &
plugin_pid=$!
pids+=($plugin_pid)

echo "== messages at the agent core (time, status, path, kind, host, data size); Ctrl-C stops"
touch "$work/records.jsonl"
tail --pid="$plugin_pid" -n +1 -F "$work/records.jsonl" 2>/dev/null | python3 -u -c '
import json, sys
for line in sys.stdin:
    try:
        r = json.loads(line)
    except ValueError:
        continue
    h = r.get("headers", {})
    kind = h.get("Lumora-Plugin-Broker-Path") or h.get("Lumora-Communication-Method") or ""
    host = h.get("Lumora-Ipaddress", "")
    counter = h.get("Lumora-Platform-Heartbeat-Counter")
    extra = " counter=" + counter if counter else ""
    body = r.get("body")
    status = body.get("Message") if isinstance(body, dict) else None
    if r.get("path") == "/vmware/data" and isinstance(status, dict) and "hostname" in status:
        # A host status record: the host went down or came back.
        kind = "hostStatus"
        host = status.get("address") or status.get("hostname", "")
        extra += " state=%s" % status.get("hoststate", "")
        if status.get("error"):
            extra += " error=%s" % json.dumps(status["error"])
    elif r.get("path") == "/vmware/data" and "body" in r:
        # Data kinds: the broker path names the classic kinds; host info and
        # vCenter info carry none and are told apart by their headers.
        if not kind:
            kind = "vcenterInfo" if "Lumora-Vcenter-Id" in h else "hostsInfo"
        if "Lumora-Vcenter-Id" in h:
            host = "vcenter " + h["Lumora-Vcenter-Id"][:8]
        extra += " size=%d" % len(json.dumps(r["body"], separators=(",", ":")))
    print("%s  %s  %s  %s  %s%s" % (r.get("time", "")[:23], r.get("status"), r.get("path"), kind, host, extra))
' &
pids+=($!)
wait "$plugin_pid" || true
