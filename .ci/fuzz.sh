#!/usr/bin/env bash
# Fuzzes the COFF loader for a bounded time: configures the "fuzz" preset
# (clang, libFuzzer, ASan + UBSan), builds the target and its seed writer,
# writes the seeds, runs the fuzzer and fails on any finding (crash, sanitizer
# report, leak, time-out, out-of-memory).  Prints the number of executions.
#
#   TALVEC_FUZZ_BUILD_DIR  build folder (default: the preset's, build/fuzz)
#   TALVEC_FUZZ_SECONDS    run time in seconds (default 60)
#   TALVEC_COFF_SAMPLES_DIR  real COFF files read as extra seeds (default
#                          ../shared/coff-samples next to the checkout);
#                          read in place, never copied
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TALVEC_FUZZ_BUILD_DIR:-$root/build/fuzz}"
seconds="${TALVEC_FUZZ_SECONDS:-60}"
samples="${TALVEC_COFF_SAMPLES_DIR:-$root/../shared/coff-samples}"

cmake --preset fuzz -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j8 --target coff_fuzz coff_make_seeds

seeds="$build/coff-fuzz/seeds"
corpus="$build/coff-fuzz/corpus"
artifacts="$build/coff-fuzz/artifacts"
rm -rf "$seeds" "$artifacts"
mkdir -p "$seeds" "$corpus" "$artifacts"
"$build/tests/fuzz/coff_make_seeds" "$seeds"

dirs=("$corpus" "$seeds")
if [ -d "$samples" ]; then dirs+=("$samples"); fi

log="$build/coff-fuzz/fuzz.log"
set +e
ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:${ASAN_OPTIONS:-}" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}" \
  "$build/tests/fuzz/coff_fuzz" \
  -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -artifact_prefix="$artifacts/" "${dirs[@]}" >"$log" 2>&1
status=$?
set -e

tail -n 20 "$log"
executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
echo "coff_fuzz: ${executions:-unknown} executions in ${seconds} s"
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$artifacts")" ]; then
  echo "coff_fuzz: FINDING (exit status $status); artifacts in $artifacts" >&2
  ls -l "$artifacts" >&2 || true
  exit 1
fi
echo "coff_fuzz: no findings"
