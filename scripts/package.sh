#!/usr/bin/env bash
# Builds the Debian package of the plugin and checks it with lintian (any
# error or warning fails the script).
#
# The binary is a Release build: -O2 with debug information, which goes into
# bin/vmware_agent_plugin.debug of the build folder (the binary names it by
# .gnu_debuglink); the packaged binary is stripped. Its flags are the plain
# flavour's, so after a plain build the compiler cache supplies every object.
# The package's dependencies come from the libraries the binary links
# (dpkg-shlibdeps).
#
#   scripts/package.sh        builds build-release/vmware-agent-plugin_<version>_<arch>.deb
#   VMWP_RELEASE_DIR=DIR      another build folder
#
# Prints the package's path on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
dir=${VMWP_RELEASE_DIR:-$root/build-release}
jobs=${VMWP_JOBS:-$(nproc)}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/vmwp/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

"$root/scripts/install-deps.sh"

# Only the plugin is built here: the install must not wait for the tests,
# the stand-ins and the benchmarks (CMake's install depends on "all").
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVMWP_SANITIZE= \
  -DVMWP_BUILD_BENCH=OFF -DVMWP_PACKAGE=ON -DVMWP_SPLIT_DEBUG=ON \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro,-z,now" >/dev/null
cmake --build "$dir" -j "$jobs" --target vmware_agent_plugin vmwp_debian_files

rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/*.deb)
lintian --fail-on error,warning --tag-display-limit 0 "$deb"
echo "$deb"
