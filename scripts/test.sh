#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and runs every test: the plain build
# (warnings are errors) of what ships, the tools and the benchmarks, with
# the end-to-end tests against that binary; the AddressSanitizer+UBSan
# build with every test, unit and end-to-end; and the ThreadSanitizer build
# of the concurrency tests. The unit tests run in the sanitizer flavours
# only: there they find everything the plain build would, and more.
#
#   scripts/test.sh            everything
#   VMWP_FLAVOURS="plain" scripts/test.sh   only the named flavours
#   VMWP_PACKAGE_STAGE=0 scripts/test.sh    without building and checking the package
#
# After the plain flavour's tests, the "package" stage builds the Debian
# package (scripts/package.sh) and checks it from outside
# (scripts/check-package.sh). Its Release binary has the plain flavour's
# compile flags, so the compiler cache the plain build just filled supplies
# every object: the stage costs a link, CPack and lintian, not a build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

flavours=${VMWP_FLAVOURS:-"plain asan tsan"}
jobs=${VMWP_JOBS:-$(nproc)}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/vmwp/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# Cache hits across checkouts in other folders (CI uses a fresh one).
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
mkdir -p "$CCACHE_DIR"

timings=()
stage() {
  local name=$1
  shift
  local start=$SECONDS
  echo "=== $name"
  "$@"
  timings+=("$(printf '%-28s %5ds' "$name" $((SECONDS - start)))")
}
summary() {
  echo "=== stage times"
  for t in "${timings[@]}"; do echo "$t"; done
}
trap summary EXIT

stage "install packages" "$root/scripts/install-deps.sh"
if [ -x "$root/scripts/build-vcsim.sh" ]; then
  stage "vSphere simulator" "$root/scripts/build-vcsim.sh"
fi

build_flavour() {
  local flavour=$1 dir sanitize extra=()
  case $flavour in
    plain) dir=build sanitize="" extra=(-DVMWP_UNIT_TESTS=OFF) ;;
    asan) dir=build-asan sanitize=address extra=(-DVMWP_BUILD_BENCH=OFF) ;;
    tsan) dir=build-tsan sanitize=thread extra=(-DVMWP_BUILD_BENCH=OFF) ;;
    *) echo "unknown flavour $flavour" >&2; return 2 ;;
  esac
  cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVMWP_SANITIZE="$sanitize" "${extra[@]}" >/dev/null
  cmake --build "$root/$dir" -j "$jobs"
}

# The end-to-end tests spend most of their time waiting for the plugin's
# timers, not on a core: the flavours that run them run twice as many tests
# at once as there are cores.
run_flavour() {
  local flavour=$1 dir args=(-j $((jobs * 2)))
  case $flavour in
    plain) dir=build ;;
    asan) dir=build-asan ;;
    tsan) dir=build-tsan args=(-j "$jobs" -L tsan) ;;
  esac
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
    TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}:suppressions=$root/tests/tsan.supp" \
    ctest --test-dir "$root/$dir" --output-on-failure "${args[@]}"
}

package() {
  local deb
  deb=$(VMWP_JOBS=$jobs "$root/scripts/package.sh" | tail -1)
  "$root/scripts/check-package.sh" "$deb" "$root/build"
}

for f in $flavours; do
  stage "build $f" build_flavour "$f"
  stage "test $f" run_flavour "$f"
  if [ "$f" = plain ] && [ "${VMWP_PACKAGE_STAGE:-1}" != 0 ]; then
    stage "package" package
  fi
done
