#!/usr/bin/env bash
# Fuzzes every input path for a bounded time: configures the "fuzz" preset
# (clang, libFuzzer, ASan + UBSan), builds the targets and the seed writer,
# writes the seeds, runs each fuzzer and fails on any finding (crash,
# sanitizer report, failed check, leak, time-out, out-of-memory) and on a
# temporary file left behind.  Prints the number of executions of each.
#
#   coff_fuzz          LoadCOFF on arbitrary files, into a simulated board
#   coff_listing_fuzz  the reader's listing (the inspection command's view)
#   serial_link_fuzz   the serial reply stream into the packet operations
#   lpt_link_fuzz      the parallel port's reads under the HPI link and the
#                      packet link's handshake
#
#   TALVEC_FUZZ_BUILD_DIR    build folder (default: the preset's, build/fuzz)
#   TALVEC_FUZZ_SECONDS      run time of each fuzzer in seconds (default 30;
#                            the listing gets half)
#   TALVEC_COFF_SAMPLES_DIR  real COFF files read as extra seeds of the COFF
#                            targets (default ../shared/coff-samples next to
#                            the checkout); read in place, never copied
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TALVEC_FUZZ_BUILD_DIR:-$root/build/fuzz}"
samples="${TALVEC_COFF_SAMPLES_DIR:-$root/../shared/coff-samples}"

cmake --preset fuzz -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j8 --target coff_fuzz coff_listing_fuzz serial_link_fuzz lpt_link_fuzz \
  coff_make_seeds

seeds="$build/coff-fuzz/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
"$build/tests/fuzz/coff_make_seeds" "$seeds"
link_seeds="$build/coff-fuzz/link-seeds"
rm -rf "$link_seeds"
mkdir -p "$link_seeds"
"$build/tests/fuzz/coff_make_seeds" --link "$link_seeds"

# The COFF fuzzer's input file lives in TMPDIR; a fresh one shows whether
# anything is left there.
tmp="$build/coff-fuzz/tmp"
rm -rf "$tmp"
mkdir -p "$tmp"

failed=0

# run_fuzzer <target> <seconds> <seed folder>
run_fuzzer() {
  local target="$1" seconds="$2" seed_dir="$3"
  local work="$build/coff-fuzz/$target"
  local corpus="$work/corpus" artifacts="$work/artifacts" log="$work/fuzz.log"
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  local dirs=("$corpus" "$seed_dir")
  if [ "$seed_dir" = "$seeds" ] && [ -d "$samples" ]; then dirs+=("$samples"); fi

  local status=0
  TMPDIR="$tmp" ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:${ASAN_OPTIONS:-}" \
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

seconds="${TALVEC_FUZZ_SECONDS:-30}"
run_fuzzer coff_fuzz "$seconds" "$seeds"
run_fuzzer coff_listing_fuzz "$((seconds / 2 > 0 ? seconds / 2 : 1))" "$seeds"
run_fuzzer serial_link_fuzz "$seconds" "$link_seeds"
run_fuzzer lpt_link_fuzz "$seconds" "$link_seeds"
if [ -n "$(ls -A "$tmp")" ]; then
  echo "fuzz: temporary files left behind:" >&2
  ls -l "$tmp" >&2
  failed=1
fi
exit "$failed"
