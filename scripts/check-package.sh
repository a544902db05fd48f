#!/usr/bin/env bash
# Checks the Debian package from outside, as an operator's machine sees it:
# its file list, its declared dependencies, and the installed plugin
# (unpacked with dpkg -x into a temporary root): stripped but naming its
# debug file, passing its own configuration check on the shipped example,
# answering Version, and, given a build folder with the end-to-end tests,
# running two of their scenarios (a direct host: registration, heartbeats and
# the data kinds) from the installed folder.
#
#   scripts/check-package.sh PACKAGE.deb [BUILD_FOLDER]
set -euo pipefail
deb=$1
build=${2:-}
folder=usr/lib/vmware-agent-plugin
fail() {
  echo "check-package: $*" >&2
  exit 1
}

expected="./usr/lib/vmware-agent-plugin/README.md
./usr/lib/vmware-agent-plugin/vmware_agent_plugin
./usr/lib/vmware-agent-plugin/vmware_agent_plugin_cfg.example.json
./usr/lib/vmware-agent-plugin/vmware_perf_counter_cfg.json
./usr/share/doc/vmware-agent-plugin/changelog.gz
./usr/share/doc/vmware-agent-plugin/copyright"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
[ "$files" = "$expected" ] || fail "unexpected file list:
$files"

depends=$(dpkg-deb -f "$deb" Depends)
names=" $(sed 's/ *([^)]*)//g; s/,/ /g' <<<"$depends") "
for lib in libc6 libstdc++6 libcurl4 libssl3 libpugixml1v5 zlib1g libdate-tz3 tzdata \
  ca-certificates; do
  [[ $names == *" $lib "* ]] || fail "Depends lacks $lib: $depends"
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
plugin=$root/$folder/vmware_agent_plugin

readelf -S "$plugin" | grep -q '\.debug_info' && fail "the packaged binary is not stripped"
readelf -S "$plugin" | grep -q '\.gnu_debuglink' || fail "the packaged binary names no debug file"

# The shipped example passes the plugin's own check, the counter file
# beside the binary included; the check writes no log.
example=$root/$folder/vmware_agent_plugin_cfg.example.json
"$plugin" check "$example" >/dev/null ||
  fail "the shipped example fails the check: $("$plugin" check "$example")"
[ ! -e "$root/$folder/vmware_agent_plugin.log" ] || fail "check wrote a log beside the binary"

version=$(dpkg-deb -f "$deb" Version)
answer=$("$plugin" Version)
python3 - "$answer" "$version" <<'PY' || fail "Version answered: $answer"
import json, sys
v = json.loads(sys.argv[1])
assert v["name"] == "vmware_agent_plugin", v
assert v["file_version"] == sys.argv[2] + ".0", v
PY

scenarios=
if [ -n "$build" ]; then
  VMWP_PLUGIN=$plugin "$build/tests/main/main_fleet_test" \
    --gtest_filter='EsxFleetTest.RegistersAndHeartbeatsThroughTheSoapFront:EsxFleetTest.BroadcastsTheDataKindsOfADirectHost' \
    >"$root/scenarios.log" 2>&1 || fail "the installed plugin fails its scenarios:
$(tail -50 "$root/scenarios.log")"
  scenarios=", 2 scenarios passed"
fi

echo "check-package: $(basename "$deb") ok ($(du -k "$deb" | cut -f1) KB, binary $(du -k "$plugin" | cut -f1) KB$scenarios)"
