# Runs check_rooms.cmake on a tree that keeps the direction and on trees
# that each break it once, and fails unless the first passes and each of
# the others fails naming its file.
cmake_minimum_required(VERSION 3.25)

# Writes `files` (pairs: path, one include) under `root`.
function(make_tree root)
  file(REMOVE_RECURSE ${root})
  set(pairs ${ARGN})
  list(LENGTH pairs n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET pairs ${i} path)
    list(GET pairs ${j} include)
    file(WRITE ${root}/${path} "#pragma once\n#include <cstdint>\n#include \"${include}\"\n")
  endforeach()
endfunction()

function(run_check root out_result out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${CHECKER}
                  RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

# Downwards only: each folder includes itself and folders below it.
set(good
  src/failure/failure.h failure/failure.h
  src/coff/coff_loader.h failure/failure.h
  src/port/port_access.h board/variant.h
  src/link/link_context.h port/port_access.h
  src/packet_link/packet_link.h link/link_context.h
  src/session/dsk_board.h packet_link/packet_link.h
  src/session/load_coff.cpp coff/coff_loader.h
  src/api/api.cpp session/dsk_board.h
  tools/talvec/run.cpp board/symbol_limits.h
  tools/talvec/trace.cpp port/lpt_registers.h
  tools/talvec/main.cpp talvec/talvec.h)
make_tree(${WORK}/good ${good})
run_check(${WORK}/good result text)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a tree that includes only downwards was refused:\n${text}")
endif()

# Each: the file that breaks the direction, and what it includes.
set(breaks
  src/coff/coff_loader.h session/dsk_board.h
  src/hpi_parallel/hpi_access.cpp session/dsk_board.h
  src/hpi_parallel/parallel_link.h packet_link/packet_link.h
  src/link/link_context.h hpi_parallel/parallel_link.h
  src/port/port_access.h link/link_context.h
  src/board/variant.h failure/failure.h
  src/failure/failure.h os/os.h
  src/os/os.h port/port_access.h
  src/session/dispatch.cpp api/api.h
  src/newfolder/thing.h board/variant.h
  src/link/link_context.h ../session/dsk_board.h
  src/packet_link/ldx_packet.cpp packet_link/../session/dsk_board.h
  tools/talvec/run.cpp session/dsk_board.h
  tools/talvec/trace.cpp port/port_access.h
  tools/simboard/line.cpp packet_link/packet_link.h)
list(LENGTH breaks n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET breaks ${i} path)
  list(GET breaks ${j} include)
  make_tree(${WORK}/bad ${good} ${path} ${include})
  run_check(${WORK}/bad result text)
  if(result EQUAL 0)
    message(FATAL_ERROR "${path} including ${include} was let through")
  endif()
  string(FIND "${text}" "${path}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${path} including ${include} was refused without naming it:\n${text}")
  endif()
endforeach()
