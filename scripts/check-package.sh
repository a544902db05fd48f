#!/usr/bin/env bash
# Checks the Debian package from outside, as an operator's machine sees it:
# its file list, its declared dependencies, and the plugin unpacked with
# dpkg -x into a temporary root: stripped but naming its debug file, passing
# its own configuration check on the shipped example, answering Version,
# and, given a build folder with the end-to-end tests, running two of their
# scenarios (a direct host: registration, heartbeats and the data kinds)
# from the unpacked folder.
#
# As root, and when the package is not installed already, it then installs
# the package for real (apt-get install), checks the modes of its folders
# and of the copied configuration, makes a throwaway system user in the
# package's group, starts the installed plugin as that user with its
# configuration as the only argument, as a non-root agent core would (given
# a build folder, against the agent-core and decipher stand-ins, in
# namespaces of its own), checks that its log landed in the package's log
# folder and that a user outside the group (nobody) can neither write into
# the folders nor read the configuration, and purges the package, after
# which nothing of it may be left but the group, which Debian keeps. The
# throwaway user is removed, and the package purged, however the check
# ends. Elsewhere that part is skipped with a message.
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

package=vmware-agent-plugin
group=$package
logdir=/var/log/$package
statedir=/var/lib/$package
example_path=usr/share/$package/vmware_agent_plugin_cfg.json
expected="./usr/lib/vmware-agent-plugin/vmware_agent_plugin
./usr/lib/vmware-agent-plugin/vmware_perf_counter_cfg.json
./usr/share/doc/vmware-agent-plugin/README.md
./usr/share/doc/vmware-agent-plugin/changelog.gz
./usr/share/doc/vmware-agent-plugin/copyright
./usr/share/man/man8/vmware_agent_plugin.8.gz
./$example_path"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
[ "$files" = "$expected" ] || fail "unexpected file list:
$files"

depends=$(dpkg-deb -f "$deb" Depends)
names=" $(sed 's/ *([^)]*)//g; s/,/ /g' <<<"$depends") "
for lib in libc6 libstdc++6 libcurl4 libssl3 libpugixml1v5 zlib1g libdate-tz3 tzdata \
  ca-certificates adduser; do
  [[ $names == *" $lib "* ]] || fail "Depends lacks $lib: $depends"
done

root=$(mktemp -d)
run=
user=
installed_here=
cleanup() {
  if [ -n "$installed_here" ] && dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed'; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "$package" >/dev/null 2>&1 || true
  fi
  if [ -n "$user" ] && getent passwd "$user" >/dev/null; then userdel "$user" || true; fi
  rm -rf "$root" ${run:+"$run"}
}
trap cleanup EXIT
dpkg -x "$deb" "$root"
plugin=$root/$folder/vmware_agent_plugin

readelf -S "$plugin" | grep -q '\.debug_info' && fail "the packaged binary is not stripped"
readelf -S "$plugin" | grep -q '\.gnu_debuglink' || fail "the packaged binary names no debug file"

# The shipped example passes the plugin's own check, the counter file
# beside the binary included; the check writes no log.
example=$root/$example_path
"$plugin" check "$example" >/dev/null ||
  fail "the shipped example fails the check: $("$plugin" check "$example")"
[ ! -e "$root/$folder/vmware_agent_plugin.log" ] || fail "check wrote a log beside the binary"
zcat "$root/usr/share/man/man8/vmware_agent_plugin.8.gz" | grep -q '^\.SH FILES' ||
  fail "the manual page has no FILES section"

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

# The installed package, started as a user that is not root but is in the
# package's group, as the agent core's user is. Runs in
# namespaces of its own (a private /tmp, where the plugin's default channels
# and the decipher socket are, and no network): the stand-ins then serve the
# default channels, and other work on the machine is not disturbed.
start_as_member() {
  local run=$1
  mkdir -p "$run"
  chmod 0755 "$run"
  cp "$build/tools/agent_core_stub/agent_core_stub" "$build/tools/decipher_stub/decipher_stub" "$run/"
  # A host that does not answer: the plugin starts, leaves it out and runs.
  echo '[{"address":"127.0.0.1:1","username":"u","password":"p","uuid":"u-1","guid":"g-1","regID":"r-1"}]' \
    >"$run/hosts.json"
  cat >"$run/start.sh" <<EOS
set -eu
# Job control: background commands keep SIGINT, which stops the plugin.
set -m
ip link set lo up
mount -t tmpfs tmpfs /tmp
cd /tmp
member="setpriv --reuid=$user --regid=nogroup --init-groups"
\$member $run/agent_core_stub serve --hosts $run/hosts.json --record /tmp/records.jsonl >/tmp/core.out 2>&1 &
core=\$!
\$member $run/decipher_stub >/tmp/decipher.out 2>/tmp/decipher.err &
decipher=\$!
trap 'kill -INT \$core \$decipher 2>/dev/null; wait' EXIT
for i in \$(seq 100); do [ -S /tmp/VmwareToCore ] && [ -S /tmp/decipher-service-channel ] && break; sleep 0.1; done
\$member /usr/lib/$package/vmware_agent_plugin $statedir/vmware_agent_plugin_cfg.json 2>/tmp/plugin.err &
plugin=\$!
for i in \$(seq 200); do grep -qs 'Starting vmware plugin' $logdir/vmware_agent_plugin.log && break; sleep 0.1; done
sleep 2
kill -0 \$plugin 2>/dev/null || { echo "the plugin ended: \$(cat /tmp/plugin.err)"; exit 1; }
kill -INT \$plugin
for i in \$(seq 400); do kill -0 \$plugin 2>/dev/null || break; sleep 0.1; done
if kill -0 \$plugin 2>/dev/null; then
  kill -KILL \$plugin
  echo "the plugin did not stop within 40 s of SIGINT"
  exit 1
fi
wait \$plugin || { echo "the plugin stopped with status \$?: \$(cat /tmp/plugin.err)"; exit 1; }
grep -q '"path":"/vmware/webfunction"' /tmp/records.jsonl || { echo "the agent core got no host-list request"; exit 1; }
EOS
  unshare -n -m --propagation private bash "$run/start.sh"
}

installed_check() {
  if [ "$(id -u)" != 0 ]; then
    echo "check-package: install, start as a non-root user and purge skipped: they need root" >&2
    return
  fi
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed'; then
    echo "check-package: install, start as a non-root user and purge skipped: $package is installed here already" >&2
    return
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$(realpath "$deb")" \
    >"$root/apt.log" 2>&1 || fail "apt-get install failed:
$(tail -20 "$root/apt.log")"
  installed_here=1
  for dir in "$logdir" "$statedir"; do
    [ "$(stat -c %a:%U:%G "$dir")" = "2770:root:$group" ] ||
      fail "$dir is not root:$group 2770: $(stat -c '%A %U:%G' "$dir")"
  done
  cfg=$statedir/vmware_agent_plugin_cfg.json
  [ "$(stat -c %a:%U:%G "$cfg")" = "640:root:$group" ] ||
    fail "$cfg is not root:$group 0640: $(stat -c '%A %U:%G' "$cfg")"
  cmp -s "/$example_path" "$cfg" ||
    fail "the install did not copy the example configuration to $statedir"

  # The agent core's user, as the operator makes it: in the package's group.
  user=vmwp-check-$$
  ! getent passwd "$user" >/dev/null || fail "the user $user exists already"
  useradd --system --no-create-home --shell /usr/sbin/nologin --gid nogroup --groups "$group" "$user"
  local -a member=(setpriv "--reuid=$user" --regid=nogroup --init-groups)
  local -a outsider=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  for dir in "$logdir" "$statedir"; do
    "${member[@]}" touch "$dir/probe" 2>/dev/null || fail "a member of $group cannot write into $dir"
    rm -f "$dir/probe"
    ! "${outsider[@]}" touch "$dir/outsider" 2>/dev/null || fail "a user outside $group can write into $dir"
    ! "${outsider[@]}" ls "$dir" >/dev/null 2>&1 || fail "a user outside $group can list $dir"
  done
  ! "${outsider[@]}" cat "$cfg" >/dev/null 2>&1 || fail "a user outside $group can read $cfg"
  "${member[@]}" cat "$cfg" >/dev/null || fail "a member of $group cannot read $cfg"

  if [ -n "$build" ] && unshare -n -m true 2>/dev/null; then
    # Outside /tmp, which the namespace replaces, and open to the user.
    run=$(mktemp -d -p /var/tmp vmwp-check-package.XXXXXX)
    start_as_member "$run" || fail "the installed plugin does not run as a member of $group:
$(tail -20 "$logdir/vmware_agent_plugin.log" 2>/dev/null)"
    started=", started as a member of $group"
  else
    # Without the stand-ins the plugin cannot fetch its host list and
    # ends; its log must still land where it may write.
    (cd / && timeout 60 "${member[@]}" "/usr/lib/$package/vmware_agent_plugin" "$cfg" \
      >/dev/null 2>&1) || true
    started=", logged as a member of $group"
  fi
  grep -q 'Starting vmware plugin' "$logdir/vmware_agent_plugin.log" ||
    fail "no log in $logdir: $(ls -la "$logdir")"
  # The folder's setgid bit gives the log the group whichever member wrote it.
  [ "$(stat -c %U:%G "$logdir/vmware_agent_plugin.log")" = "$user:$group" ] ||
    fail "the log in $logdir is not the plugin's in $group: $(stat -c %U:%G "$logdir/vmware_agent_plugin.log")"
  [ ! -e "/usr/lib/$package/vmware_agent_plugin.log" ] || fail "the plugin wrote a log into its folder"

  DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "$package" >"$root/apt.log" 2>&1 ||
    fail "apt-get purge failed:
$(tail -20 "$root/apt.log")"
  local left=
  for path in "/usr/lib/$package" "/usr/share/$package" "/usr/share/doc/$package" \
    /usr/share/man/man8/vmware_agent_plugin.8.gz "$logdir" "$statedir"; do
    [ ! -e "$path" ] || left="$left $path"
  done
  [ -z "$left" ] || fail "the purge left:$left"
  ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed' ||
    fail "$package is still known to dpkg after the purge"
  # The group stays, as Debian keeps the accounts packages make; once the
  # throwaway user is gone it has no members left.
  userdel "$user"
  user=
  local members
  members=$(getent group "$group" | cut -d: -f4) || fail "the purge removed the group $group"
  [ -z "$members" ] || fail "the group $group keeps members: $members"
  installed=", installed$started and purged clean"
}
installed=
installed_check

echo "check-package: $(basename "$deb") ok ($(du -k "$deb" | cut -f1) KB, binary $(du -k "$plugin" | cut -f1) KB$scenarios$installed)"
