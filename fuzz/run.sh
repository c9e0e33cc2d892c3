#!/usr/bin/env bash
# Builds the parser fuzzers with clang in build/fuzz and runs each for a while on its
# committed corpus.
#
#   fuzz/run.sh SECONDS [TARGET...]     build, then run each TARGET (default: all)
#   fuzz/run.sh --build-only            configure and build only
#   fuzz/run.sh --no-build SECONDS ...  run what build/fuzz already has
#
# Targets: promotion_record script track game_config desktop_settings.
# New inputs go to a scratch copy of fuzz/corpus/TARGET, so a run leaves the tree as
# it was (MUD_FUZZ_KEEP=1 keeps the scratch copy and prints where it is). Crashing
# inputs are written to build/fuzz/artifacts/TARGET/. Prints, per target, the
# executions, executions per second, corpus size and crashes; exits 1 when any target
# crashed or broke a property, 77 when this machine has no clang or no libFuzzer.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${MUD_FUZZ_BUILD_DIR:-$root/build/fuzz}
all=(promotion_record script track game_config desktop_settings)
jobs=${MUD_FUZZ_JOBS:-8}

do_build=1
build_only=0
case "${1:-}" in
  --build-only) build_only=1; shift ;;
  --no-build) do_build=0; shift ;;
esac
if [[ $build_only -eq 0 ]]; then
  if [[ $# -lt 1 || ! "$1" =~ ^[0-9]+$ ]]; then
    echo "usage: fuzz/run.sh SECONDS [TARGET...] | --build-only | --no-build SECONDS [TARGET...]" >&2
    exit 2
  fi
  seconds=$1
  shift
fi
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=("${all[@]}")
for t in "${targets[@]}"; do
  if [[ ! " ${all[*]} " == *" $t "* ]]; then
    echo "fuzz: unknown target \"$t\" (${all[*]})" >&2
    exit 2
  fi
done

cxx=${MUD_FUZZ_CXX:-clang++-14}
cc=${MUD_FUZZ_CC:-clang-14}

if [[ $do_build -eq 1 ]]; then
  if ! command -v "$cxx" >/dev/null 2>&1 || ! command -v "$cc" >/dev/null 2>&1; then
    echo "fuzz: SKIPPED: $cxx or $cc is not installed (Debian: clang, libfuzzer-14-dev, libclang-rt-14-dev)"
    exit 77
  fi
  probe=$(mktemp -d)
  printf '#include <cstddef>\n#include <cstdint>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, std::size_t) { return 0; }\n' \
    >"$probe/probe.cpp"
  if ! "$cxx" -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" \
      >"$probe/log" 2>&1; then
    echo "fuzz: SKIPPED: $cxx cannot link with -fsanitize=fuzzer,address,undefined" \
         "(Debian: libfuzzer-14-dev, libclang-rt-14-dev):"
    sed 's/^/  /' "$probe/log" | tail -5
    rm -rf "$probe"
    exit 77
  fi
  rm -rf "$probe"
  mkdir -p "$build"
  if [[ ! -f $build/build.ninja ]]; then
    cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" >"$build/configure.log" 2>&1 || {
      cat "$build/configure.log"
      echo "fuzz: FAIL: configuring build/fuzz failed"
      exit 1
    }
  fi
  names=()
  for t in "${targets[@]}"; do names+=("${t}_fuzz"); done
  cmake --build "$build" -j "$jobs" --target "${names[@]}" || {
    echo "fuzz: FAIL: building the fuzzers failed"
    exit 1
  }
fi
[[ $build_only -eq 1 ]] && { echo "fuzz: built ${targets[*]} in $build"; exit 0; }

failed=0
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
for t in "${targets[@]}"; do
  bin=$build/${t}_fuzz
  if [[ ! -x $bin ]]; then
    if [[ $do_build -eq 0 ]] && ! command -v "$cxx" >/dev/null 2>&1; then
      echo "fuzz: SKIPPED: $t: no $bin and no $cxx to build it"
      exit 77
    fi
    echo "fuzz: FAIL: $t: $bin is missing (run fuzz/run.sh --build-only)"
    failed=1
    continue
  fi
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/mudline-fuzz-$t.XXXXXX")
  cp -r "$root/fuzz/corpus/$t/." "$scratch/"
  artifacts=$build/artifacts/$t
  mkdir -p "$artifacts"
  before=$(find "$artifacts" -type f | wc -l)
  dict=()
  [[ -f $root/fuzz/dict/$t.dict ]] && dict=("-dict=$root/fuzz/dict/$t.dict")
  log=$build/$t.log
  # libFuzzer's own exit codes are moved off 77, which CTest reads as "skipped".
  "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -error_exitcode=1 \
    -timeout_exitcode=1 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "${dict[@]}" "$scratch" >"$log" 2>&1
  rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  corpus=$(find "$scratch" -type f | wc -l)
  crashes=$(($(find "$artifacts" -type f | wc -l) - before))
  echo "fuzz: $t: executions ${execs:-?}, ${speed:-?} execs/s, corpus $corpus," \
       "crashes $crashes (${seconds}s, log $log)"
  if [[ $rc -ne 0 || $crashes -ne 0 ]]; then
    echo "fuzz: FAIL: $t exited $rc; crashing inputs in $artifacts/:"
    grep -E 'ERROR: |property broken|runtime error|SUMMARY' "$log" | head -10 | sed 's/^/  /'
    find "$artifacts" -type f -newer "$scratch" | sed 's/^/  /'
    failed=1
  fi
  if [[ ${MUD_FUZZ_KEEP:-0} == 1 ]]; then
    echo "fuzz: $t: corpus kept in $scratch"
  else
    rm -rf "$scratch"
  fi
done
exit $failed
