#!/usr/bin/env bash
# "Beside libtalvec.so" is where the library was found when it was loaded:
# a host that loads it by a relative name and then changes directory binds
# the installed driver, not a library of that name in its new directory.
set -euo pipefail
cc $HOST_CFLAGS -std=c99 -Wall -Wextra -Werror "$SOURCE_DIR/origin_host.c" -ldl -o origin_host
mkdir -p elsewhere
cc $HOST_CFLAGS -std=c99 -Wall -Wextra -Werror -shared -fPIC "$SOURCE_DIR/planted_driver.c" \
   -o elsewhere/libtalvec-portio.so
unset TALVEC_PORT_DRIVER
(cd "$LIBDIR" && "$WORK/origin_host" ./libtalvec.so "$WORK/elsewhere") > out.txt 2> err.txt
printf 'StartUp true\n' | diff - out.txt
if grep -q 'planted driver loaded' err.txt; then
  echo "the driver came from the directory the host changed to"; exit 1
fi
test ! -s err.txt
echo "loaded as ./libtalvec.so, then a change of directory: the installed driver is bound"
