#!/usr/bin/env bash
# Runs the plugin's main job on this machine. The plugin builds if needed,
# then starts with the example configuration; until the host fleet is wired
# in, the run shows the binary's Version answer and its start-up log, and
# stops the plugin after a few seconds (Ctrl-C stops it earlier).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

"$root/scripts/install-deps.sh"
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/vmwp/ccache}
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target vmware_agent_plugin >/dev/null

work=$(mktemp -d /tmp/vmwp-run.XXXXXX)
trap 'kill "$pid" 2>/dev/null || true; wait 2>/dev/null || true' EXIT
plugin="$root/build/bin/vmware_agent_plugin"
cp "$root/examples/vmware_agent_plugin_cfg.json" "$work/"

echo "== Version"
"$plugin" Version
echo
echo "== starting the plugin (log: $work/vmware_agent_plugin.log)"
"$plugin" "$work/vmware_agent_plugin_cfg.json" "$work/vmware_agent_plugin.log" \
  "$work/core-to-plugin.sock" "$work/plugin-to-core.sock" &
pid=$!
sleep "${VMWP_RUN_SECONDS:-3}"
kill -INT "$pid"
wait "$pid" && status=0 || status=$?
echo "== plugin exited with status $status; its log:"
cat "$work/vmware_agent_plugin.log"
