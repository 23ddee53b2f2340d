#!/usr/bin/env bash
# Host programs built as users build them against the installed tree: a C
# and a C++ host with pkg-config and with find_package(talvec), and the
# Python package with its example.  Each loads and runs a program on the
# simulated board (the port-driver stand-in, an lpt1 device entry) and
# links libtalvec.so.4.
set -euo pipefail
export TALVEC_PORT_DRIVER=$LIBDIR/libtalvec-portio-sim.so
mkdir -p dev
ln -sf /dev/null dev/lpt1
export TALVEC_DEVICE_DIR=$WORK/dev
cc -std=c99 -Wall -Wextra -Werror "$SOURCE_DIR/make_idle_program.c" -o make_idle_program
./make_idle_program prog.out

# The library's file and its SONAME.
[ "$(readelf -d "$LIBDIR/libtalvec.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')" = libtalvec.so.4 ]

expect_run() {  # HOST LANGUAGE
  "./$1" prog.out > out.txt 2> err.txt
  printf '%s: HPI block 0x00002000, read C0FFEE01 C0FFEE02 C0FFEE03\n' "$2" | diff - out.txt
  test ! -s err.txt
  readelf -d "$1" | grep -q 'NEEDED.*\[libtalvec\.so\.4\]' || {
    echo "$1 does not link libtalvec.so.4"; readelf -d "$1" | grep NEEDED; exit 1; }
  # The C host calls the plain names, the C++ host the typed C++ names.
  local name=TALVEC_setLptPort
  [ "$2" = C ] || name=_Z17TALVEC_setLptPort18PrinterPortNumbers16PrinterPortModes
  nm -u "$1" | grep -qw "$name" || { echo "$1 does not call $name"; exit 1; }
}

# pkg-config, from the installed .pc file alone.
export PKG_CONFIG_PATH=$LIBDIR/pkgconfig
[ "$(pkg-config --modversion talvec)" = 4.3.0 ]
flags=$(pkg-config --cflags talvec)
libs=$(pkg-config --libs talvec)
cc $HOST_CFLAGS -std=c99 -Wall -Wextra -Werror $flags "$SOURCE_DIR/packaged_host.c" $libs \
   -Wl,-rpath,"$LIBDIR" -o pc_host
c++ $HOST_CFLAGS -std=c++20 -Wall -Wextra -Werror $flags "$SOURCE_DIR/packaged_host.cpp" $libs \
   -Wl,-rpath,"$LIBDIR" -o pc_host_cpp
expect_run pc_host C
expect_run pc_host_cpp C++
echo "pkg-config: C and C++ hosts run a program on the simulated board"

# find_package(talvec) in a project of its own.
cmake -S "$SOURCE_DIR/consumer" -B consumer -DCMAKE_PREFIX_PATH="$PREFIX" \
      -DCMAKE_C_FLAGS="$HOST_CFLAGS" -DCMAKE_CXX_FLAGS="$HOST_CFLAGS" > consumer.log 2>&1 ||
  { cat consumer.log; exit 1; }
cmake --build consumer >> consumer.log 2>&1 || { cat consumer.log; exit 1; }
cp consumer/packaged_host cmake_host
cp consumer/packaged_host_cpp cmake_host_cpp
expect_run cmake_host C
expect_run cmake_host_cpp C++
echo "find_package: C and C++ hosts run a program on the simulated board"

# Python: the package and its example, standard library only.
export PYTHONPATH=$LIBDIR/python3/site-packages
python=(python3)
if [ -n "$HOST_CFLAGS" ]; then
  # A sanitized library needs its runtime loaded first.
  export LD_PRELOAD="$(cc -print-file-name=libasan.so) $(cc -print-file-name=libubsan.so)"
  export ASAN_OPTIONS=detect_leaks=0
fi
"${python[@]}" "$SOURCE_DIR/python_package.py" prog.out
"${python[@]}" "$PREFIX/share/talvec/python/example.py" prog.out _HPI_Block 2 > out.txt
grep -qx 'library version 0x04030000' out.txt
grep -qx 'prog.out running, HPI block at 0x00002000' out.txt
grep -qx 'HPI block round trip ok' out.txt
grep -qx '0x00002000  11111111 22222222' out.txt
echo "python: the package and its example run a program on the simulated board"
