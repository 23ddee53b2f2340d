#!/usr/bin/env bash
# A small C program linked against the installed library prints the version,
# and an out-of-range variant gives 0 from TALVEC_ResetDsk with its error line
# on standard error.
set -euo pipefail
build_host c_host.c c_host
./c_host > out.txt 2> err.txt
printf '0x04030000\n0\n' | diff - out.txt
printf 'libtalvec: Error: InitializeDSK called with invalid DSP descriptor.\n' | diff - err.txt
echo "C host: version and invalid-variant line as expected"
