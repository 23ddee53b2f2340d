#!/usr/bin/env bash
# Fuzzes every input path: configures the "fuzz" preset (clang, libFuzzer,
# ASan + UBSan), builds the targets and the seed writer, writes the seeds,
# runs each fuzzer and fails on any finding (crash, sanitizer report, failed
# check, leak, time-out, out-of-memory) and on a temporary file left behind.
# Prints the number of executions of each.
#
#   coff_fuzz          LoadCOFF on arbitrary files, into a simulated board
#   coff_listing_fuzz  the reader's listing (the inspection command's view)
#   serial_link_fuzz   the serial reply stream into the packet operations
#   serial_cut_fuzz    the same, with the host's writes cut part-way by the
#                      line (the board keeps what it got)
#   lpt_link_fuzz      the parallel port's reads under the HPI link and the
#                      packet link's handshake
#
# Two rounds:
#
#   .ci/fuzz.sh          the short round of regular CI: each target one
#                        process for TALVEC_FUZZ_SECONDS (the listing half
#                        as long); about two and a half minutes in all.
#   .ci/fuzz.sh --long   the long round, not part of regular CI: the targets
#                        one after another, each in four processes sharing
#                        one corpus, until the four have made 10^7
#                        executions together or the target's share of
#                        TALVEC_FUZZ_LONG_SECONDS has passed (30 minutes in
#                        all; a target that finishes early leaves its time
#                        to the ones after it).  Afterwards each target's
#                        corpus is minimised into tests/fuzz/corpus/<target>
#                        for committing, so the next round starts where this
#                        one stopped.  Prints executions, executions a
#                        second and the time of each target.
#
# Every run is seeded by the kept corpus tests/fuzz/corpus/<target>, the
# written seeds and, for the short round's COFF targets, the real COFF
# files.  Those files are read in place and must not be copied into the
# project, so the long round, whose corpus is kept, leaves them out.
#
#   TALVEC_FUZZ_BUILD_DIR       build folder (default: the preset's,
#                               build/fuzz)
#   TALVEC_FUZZ_SECONDS         the short round's time a target, in seconds
#                               (default 30)
#   TALVEC_FUZZ_LONG_SECONDS    the long round's time in all (default 1800)
#   TALVEC_FUZZ_LONG_RUNS       executions a target in the long round
#                               (default 10000000)
#   TALVEC_FUZZ_PROCESSES       processes a target in the long round
#                               (default 4)
#   TALVEC_COFF_SAMPLES_DIR     real COFF files read as extra seeds of the
#                               COFF targets in the short round (default
#                               ../shared/coff-samples next to the checkout)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TALVEC_FUZZ_BUILD_DIR:-$root/build/fuzz}"
samples="${TALVEC_COFF_SAMPLES_DIR:-$root/../shared/coff-samples}"
kept_root="$root/tests/fuzz/corpus"

long=0
case "${1:-}" in
  "") ;;
  --long) long=1 ;;
  *)
    echo "usage: $0 [--long]" >&2
    exit 2
    ;;
esac

targets=(coff_listing_fuzz coff_fuzz serial_link_fuzz serial_cut_fuzz lpt_link_fuzz)

cmake --preset fuzz -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j6 --target "${targets[@]}" coff_make_seeds

seeds="$build/coff-fuzz/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
"$build/tests/fuzz/coff_make_seeds" "$seeds"
link_seeds="$build/coff-fuzz/link-seeds"
rm -rf "$link_seeds"
mkdir -p "$link_seeds"
"$build/tests/fuzz/coff_make_seeds" --link "$link_seeds"

# Nothing the targets do leaves a file in TMPDIR; a fresh one shows whether
# anything is left there.
tmp="$build/coff-fuzz/tmp"
rm -rf "$tmp"
mkdir -p "$tmp"

export TMPDIR="$tmp"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
fuzz_flags=(-timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1)

failed=0

# seed_dirs <target>: the folders a run of the target reads its seeds from.
seed_dirs() {
  local target="$1"
  local kept="$kept_root/$target"
  [ -d "$kept" ] && echo "$kept"
  case "$target" in
    coff*)
      echo "$seeds"
      if [ "$long" -eq 0 ] && [ -d "$samples" ]; then echo "$samples"; fi
      ;;
    *) echo "$link_seeds" ;;
  esac
}

# report <target> <status> <artifacts> <log...>: a finding is a failed exit
# or anything in the artifacts folder.
report() {
  local target="$1" status="$2" artifacts="$3"
  shift 3
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$artifacts")" ]; then
    for log in "$@"; do tail -n 40 "$log" >&2; done
    echo "$target: FINDING (exit status $status); artifacts in $artifacts, logs $*" >&2
    ls -l "$artifacts" >&2 || true
    failed=1
  else
    echo "$target: no findings"
  fi
}

# executions <log...>: the executions the logs report, added up.
executions() {
  sed -n 's/^stat::number_of_executed_units: *//p' "$@" | awk '{ n += $1 } END { print n + 0 }'
}

# run_short <target> <seconds>
run_short() {
  local target="$1" seconds="$2"
  local work="$build/coff-fuzz/$target"
  local corpus="$work/corpus" artifacts="$work/artifacts" log="$work/fuzz.log"
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  local dirs
  mapfile -t dirs < <(seed_dirs "$target")
  local status=0
  "$build/tests/fuzz/$target" -max_total_time="$seconds" "${fuzz_flags[@]}" \
    -artifact_prefix="$artifacts/" "$corpus" "${dirs[@]}" >"$log" 2>&1 || status=$?
  echo "$target: $(executions "$log") executions in ${seconds} s"
  report "$target" "$status" "$artifacts" "$log"
}

# run_long <target> <seconds>: the processes share a fresh corpus folder,
# each reloading what the others add; the kept corpus is then replaced by
# the minimised union of it and what the round found.
run_long() {
  local target="$1" seconds="$2"
  local processes="${TALVEC_FUZZ_PROCESSES:-4}"
  local runs="${TALVEC_FUZZ_LONG_RUNS:-10000000}"
  local work="$build/coff-fuzz/long/$target"
  local corpus="$work/corpus" artifacts="$work/artifacts" kept="$kept_root/$target"
  rm -rf "$work"
  mkdir -p "$corpus" "$artifacts" "$kept"
  local dirs
  mapfile -t dirs < <(seed_dirs "$target")
  local started status=0
  started="$(date +%s)"
  # Inputs of at most 2 KB (the short round allows 64 KB): room for a file
  # header, dozens of sections and symbols, or a long hostile session, and a
  # kept corpus that stays small.
  (cd "$work" && "$build/tests/fuzz/$target" -jobs="$processes" -workers="$processes" \
    -runs="$(((runs + processes - 1) / processes))" -max_total_time="$seconds" \
    "${fuzz_flags[@]}" -max_len=2048 -artifact_prefix="$artifacts/" "$corpus" "${dirs[@]}" \
    >"$work/jobs.log" 2>&1) || status=$?
  local took=$(($(date +%s) - started))
  local logs=("$work"/fuzz-*.log)
  local n
  n="$(executions "${logs[@]}")"
  echo "$target: $n executions in $took s ($((n / (took > 0 ? took : 1))) a second," \
    "$processes processes)"
  # A job that ended on a finding says so in its log, not in the exit status.
  if grep -l -E '^==[0-9]+== ?ERROR|^SUMMARY: ' \
    "${logs[@]}" >/dev/null 2>&1; then
    status=1
  fi
  report "$target" "$status" "$artifacts" "${logs[@]}"
  local merged="$work/merged"
  mkdir -p "$merged"
  "$build/tests/fuzz/$target" -merge=1 "${fuzz_flags[@]}" -max_len=2048 "$merged" "$kept" "$corpus" \
    >"$work/merge.log" 2>&1
  rm -rf "$kept"
  mv "$merged" "$kept"
  echo "$target: kept corpus $(find "$kept" -type f | wc -l) inputs," \
    "$(find "$kept" -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }') bytes"
}

if [ "$long" -eq 1 ]; then
  total="${TALVEC_FUZZ_LONG_SECONDS:-1800}"
  deadline=$(($(date +%s) + total))
  left=${#targets[@]}
  for target in "${targets[@]}"; do
    share=$(((deadline - $(date +%s)) / left))
    run_long "$target" "$((share > 1 ? share : 1))"
    left=$((left - 1))
  done
else
  seconds="${TALVEC_FUZZ_SECONDS:-30}"
  for target in "${targets[@]}"; do
    case "$target" in
      coff_listing_fuzz) run_short "$target" "$((seconds / 2 > 0 ? seconds / 2 : 1))" ;;
      *) run_short "$target" "$seconds" ;;
    esac
  done
fi

if [ -n "$(ls -A "$tmp")" ]; then
  echo "fuzz: temporary files left behind:" >&2
  ls -l "$tmp" >&2
  failed=1
fi
exit "$failed"
