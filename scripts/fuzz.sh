#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang, ASan and UBSan in their own
# folder (build-fuzz/, not part of scripts/test.sh) and runs each of them in
# turn for SECONDS (default 60), one process on one core.
#
#   scripts/fuzz.sh [SECONDS]
#   VMWP_FUZZ_TARGETS="config request" scripts/fuzz.sh 600
#
# Each target starts from its seed corpus in fuzz/corpus/<target>/ (kept in
# the repository) and grows a working corpus in build-fuzz/corpus/<target>/
# (not kept), which later runs resume from. Findings (crash-*, leak-*,
# timeout-*, oom-*) land in build-fuzz/artifacts/<target>/, the fuzzer's
# output in build-fuzz/logs/<target>.log. The script ends with a table of
# each run's figures and fails when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-60}
targets=${VMWP_FUZZ_TARGETS:-"soap_answer config host_list request"}
build=${VMWP_FUZZ_BUILD:-build-fuzz}

# clang 16: clang 14, Debian's default, lacks the builtin that libstdc++ 12's
# <source_location> needs. libFuzzer's runtime is in libclang-rt-16-dev;
# llvm-16 brings llvm-symbolizer for readable stacks.
llvm=16
"$root/scripts/install-deps.sh" clang-$llvm libclang-rt-$llvm-dev llvm-$llvm ninja-build cmake ccache

export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/vmwp/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-$llvm/bin/llvm-symbolizer
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-$llvm \
  -DVMWP_SANITIZE= -DVMWP_FUZZ=ON -DVMWP_BUILD_BENCH=OFF >/dev/null
build_targets=()
for t in $targets; do build_targets+=("fuzz_$t"); done
cmake --build "$build" -j"${VMWP_JOBS:-2}" --target "${build_targets[@]}"

summary=()
failed=0
for t in $targets; do
  corpus=$build/corpus/$t
  artifacts=$build/artifacts/$t
  logs=$build/logs
  mkdir -p "$corpus" "$artifacts" "$logs"
  echo "=== fuzz_$t for ${seconds}s"
  # -jobs=1 -workers=1: one child process on one core, its output in
  # fuzz-0.log of the working folder. -timeout flags an input that takes
  # more than 10 s as a hang.
  status=0
  (cd "$logs" && rm -f fuzz-0.log && "$root/$build/fuzz/fuzz_$t" -jobs=1 -workers=1 \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$root/$artifacts/" "$root/$corpus" "$root/fuzz/corpus/$t" \
    >/dev/null 2>&1) || status=$?
  mv -f "$logs/fuzz-0.log" "$logs/$t.log"
  log=$logs/$t.log
  stat() { grep -o "^stat::$1: *[0-9]*" "$log" | awk '{print $2}' | tail -1; }
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9]*[a-zA-Z]*\).*/\1/p' <<<"$last")
  findings=$(find "$artifacts" -type f | wc -l)
  summary+=("$(printf '%-12s %12s %8s %6s %7s %12s %9s' "$t" "$(stat number_of_executed_units)" \
    "$(stat average_exec_per_sec)" "$cov" "$ft" "$corp" "$findings")")
  if [ "$status" != 0 ] || [ "$findings" != 0 ]; then
    failed=1
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -5 || true
  fi
done

# corpus: the inputs libFuzzer keeps in memory at the end and their size
# (the folder also holds those it replaced).
echo "=== figures"
printf '%-12s %12s %8s %6s %7s %12s %9s\n' target execs exec/s cov ft corpus findings
for line in "${summary[@]}"; do echo "$line"; done
exit $failed
