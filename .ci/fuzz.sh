#!/usr/bin/env bash
# Fuzzes the COFF loader for a bounded time: configures the "fuzz" preset
# (clang, libFuzzer, ASan + UBSan), builds the targets and the seed writer,
# writes the seeds, runs each fuzzer and fails on any finding (crash,
# sanitizer report, failed check, leak, time-out, out-of-memory).  Prints
# the number of executions of each.
#
#   coff_fuzz          LoadCOFF on arbitrary files, into a simulated board
#   coff_listing_fuzz  the reader's listing (the inspection command's view)
#
#   TALVEC_FUZZ_BUILD_DIR    build folder (default: the preset's, build/fuzz)
#   TALVEC_FUZZ_SECONDS      run time of coff_fuzz in seconds (default 60)
#   TALVEC_FUZZ_LISTING_SECONDS  run time of coff_listing_fuzz (default 15)
#   TALVEC_COFF_SAMPLES_DIR  real COFF files read as extra seeds (default
#                            ../shared/coff-samples next to the checkout);
#                            read in place, never copied
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TALVEC_FUZZ_BUILD_DIR:-$root/build/fuzz}"
samples="${TALVEC_COFF_SAMPLES_DIR:-$root/../shared/coff-samples}"

cmake --preset fuzz -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j8 --target coff_fuzz coff_listing_fuzz coff_make_seeds

seeds="$build/coff-fuzz/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
"$build/tests/fuzz/coff_make_seeds" "$seeds"

failed=0

# run_fuzzer <target> <seconds>
run_fuzzer() {
  local target="$1" seconds="$2"
  local work="$build/coff-fuzz/$target"
  local corpus="$work/corpus" artifacts="$work/artifacts" log="$work/fuzz.log"
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  local dirs=("$corpus" "$seeds")
  if [ -d "$samples" ]; then dirs+=("$samples"); fi

  local status=0
  ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:${ASAN_OPTIONS:-}" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}" \
    "$build/tests/fuzz/$target" \
    -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -artifact_prefix="$artifacts/" "${dirs[@]}" >"$log" 2>&1 || status=$?

  local executions
  executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  echo "$target: ${executions:-unknown} executions in ${seconds} s"
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$artifacts")" ]; then
    tail -n 40 "$log" >&2
    echo "$target: FINDING (exit status $status); artifacts in $artifacts, log $log" >&2
    ls -l "$artifacts" >&2 || true
    failed=1
  else
    echo "$target: no findings"
  fi
}

run_fuzzer coff_fuzz "${TALVEC_FUZZ_SECONDS:-60}"
run_fuzzer coff_listing_fuzz "${TALVEC_FUZZ_LISTING_SECONDS:-15}"
exit "$failed"
