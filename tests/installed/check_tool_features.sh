#!/usr/bin/env bash
# The installed talvec tool's conveniences on the simulated boards: memory
# files in each format through the board and back, pictures of a read, a
# dump and the codec's output, named boards and environment defaults, and
# talvec list.
set -euo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"' ERR
talvec=$PREFIX/bin/talvec
samples=$SOURCE_DIR/../../../shared/coff-samples
if [ ! -f "$samples/lab1.out" ]; then
  echo "SKIP: no COFF samples at $samples"
  exit 0
fi
lab1=$samples/lab1.out
# says TEXT CMD...: CMD's standard output has TEXT (through a file: a tool
# whose output a pipe does not take in whole exits 1).
says() {
  local text=$1
  shift
  "$@" > said.txt
  grep -qF -- "$text" said.txt || { echo "FAIL: no '$text' from $*:"; cat said.txt; exit 1; }
}

# Every format, dumped from the board and loaded back elsewhere, on a
# parallel and a serial variant; the file's own addresses when no address
# is given.
for v in 0 3; do
  for f in z.bin z.hex z.srec z.csv; do
    rm -f "$f"
    "$talvec" run -q --variant "$v" "$lab1" --write _z=1,2,0xFFFFFFFF --dump _z:3 "$f" \
      --load "$f@0x80000000" --read 0x80000000:3 > out.txt
    printf '0x80000000  00000001 00000002 FFFFFFFF\n' | diff - out.txt
  done
  "$talvec" run -q --variant "$v" "$lab1" --write _z=7 --dump _z:1 z.hex --write _z=0 \
    --load z.hex --read _z > out.txt
  printf '0x000010F0  00000007  <_z>\n' | diff - out.txt
done
head -1 z.hex | grep -qx ':020000040000FA'
printf 'address,word\n0x000010F0,0x00000001\n0x000010F4,0x00000002\n0x000010F8,0xFFFFFFFF\n' | diff - z.csv
# --file-format over the name; a checksum that does not add up.
"$talvec" run -q "$lab1" --file-format srec --dump _z:1 z.out --load z.out@0x80000000
head -1 z.out | grep -q '^S0'
sed 's/FA$/FB/' z.hex > bad.hex
status=0
"$talvec" run -q "$lab1" --load bad.hex 2> err.txt || status=$?
test "$status" = 1
grep -qF -- "--load bad.hex: bad.hex (ihex): line 1: checksum mismatch" err.txt
echo "memory files: raw, ihex, srec, csv through the board; checksums checked"

# Pictures: a read, and the codec's output; talvec plot on a dump.
codec=$samples/codec/sine8_buf.out
"$talvec" run -q "$codec" --audio-out tone.wav --plot tone.svg --wait 300 \
  --read _sine_table:8/i16 --plot table.svg --dump _sine_table:4 t.bin > /dev/null
for svg in tone.svg table.svg; do
  head -2 "$svg" | grep -q '<svg xmlns="http://www.w3.org/2000/svg"'
  tail -1 "$svg" | grep -qx '</svg>'
done
grep -q 'channel 1: peak at 1000 Hz' tone.svg
"$talvec" plot --format i16 --rate 8000 t.bin t.svg
grep -q 'peak at 1000 Hz' t.svg
status=0
"$talvec" plot nothere.wav x.svg 2> err.txt || status=$?
test "$status" = 1
echo "pictures: --plot on a read and --audio-out, talvec plot on a dump"

# Named boards: the file, then the environment, then the command line.
mkdir -p conf/talvec
printf '[board lab3]\nvariant = 3\nbaud = 460800\n' > conf/talvec/talvec.conf
export XDG_CONFIG_HOME=$WORK/conf
says 'simulated variant 3 on COM1: at 460800 baud' "$talvec" run --board lab3 "$lab1"
TALVEC_BAUD=115200 says 'at 115200 baud' "$talvec" run --board lab3 "$lab1"
TALVEC_BAUD=115200 says 'at 921600 baud' "$talvec" run --board lab3 --baud 921600 "$lab1"
TALVEC_VARIANT=5 says 'simulated variant 5' "$talvec" run "$lab1"
status=0
"$talvec" run --board lab4 "$lab1" 2> err.txt || status=$?
test "$status" = 2
grep -qF "names no board 'lab4'; did you mean 'lab3'?" err.txt
"$talvec" list > list.txt
grep -q '^  3  C6713 DSK ' list.txt
grep -q '^  5  C6416 DSK ' list.txt
grep -q '^  lab3  variant 3, baud 460800$' list.txt
mkdir -p devices
echo rfc2217://bench4:4000 > devices/com3
TALVEC_DEVICE_DIR=$WORK/devices says '  com3 -> rfc2217://bench4:4000' "$talvec" list
echo "named boards, environment defaults, talvec list"
