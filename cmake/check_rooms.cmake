# The direction of the library's folders, checked on every build: a file
# of src/<folder>/ may include (by "folder/file.h", never by a path with
# "..") only the folders its row names, its own first, so a call and an
# include go down only; the programs in tools/ reach the library only
# through its exports and the header-only tables it shares.  Run as
#   cmake -DROOT=<tree> [-DSTAMP=<file>] -P check_rooms.cmake
# and fails, naming each include that goes the wrong way.
#
# Folder rows, from the bottom: what each folder may include.
set(ROOM_rfc2217 rfc2217)
set(ROOM_failure failure)
set(ROOM_board board)
set(ROOM_os os rfc2217)
set(ROOM_port port board failure os)
set(ROOM_link link port board failure os)
set(ROOM_hpi_parallel hpi_parallel link port board failure os)
set(ROOM_packet_link packet_link link port board failure os)
set(ROOM_coff coff failure os)
set(ROOM_session session hpi_parallel packet_link link port board failure os coff)
set(ROOM_api api session hpi_parallel packet_link link port board failure os coff talvec)
set(ROOMS rfc2217 failure board os port link hpi_parallel packet_link coff session api)
# What the programs may include of the library: the exports, the
# header-only tables (board/, the port's registers, the packet format, the
# Telnet codec, the Linux device names, failure and attach hooks) and the COFF
# reader, which is a library of its own.
set(TOOL_ALLOWED talvec/ board/ coff/ rfc2217/ port/lpt_registers.h packet_link/ldx_commands.h
    hpi_parallel/link_registers.h
    os/linux/device_names.h os/linux/failure_hook.h os/linux/attach_hook.h sim/ tools/)

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "check_rooms.cmake: ROOT not given")
endif()

set(faults "")

# The folder-qualified includes of `file`, in `out`.
function(qualified_includes file out)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*/")
  set(found "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" target "${line}")
    list(APPEND found "${target}")
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE library_files ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/src/*.inc)
foreach(file IN LISTS library_files)
  file(RELATIVE_PATH rel ${ROOT}/src ${file})
  string(REGEX MATCH "^[^/]+" folder "${rel}")
  if(NOT folder IN_LIST ROOMS)
    list(APPEND faults "src/${rel}: folder ${folder} has no row in check_rooms.cmake")
    continue()
  endif()
  qualified_includes(${file} includes)
  foreach(target IN LISTS includes)
    string(REGEX MATCH "^[^/]+" to "${target}")
    if(target MATCHES "(^|/)\\.\\.(/|$)")
      list(APPEND faults "src/${rel}: includes \"${target}\" by a relative path")
    elseif(NOT to IN_LIST ROOM_${folder})
      list(APPEND faults "src/${rel}: includes \"${target}\", above or beside ${folder}/")
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE tool_files ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp)
foreach(file IN LISTS tool_files)
  file(RELATIVE_PATH rel ${ROOT} ${file})
  qualified_includes(${file} includes)
  foreach(target IN LISTS includes)
    set(allowed FALSE)
    foreach(prefix IN LISTS TOOL_ALLOWED)
      string(FIND "${target}" "${prefix}" at)
      if(at EQUAL 0)
        set(allowed TRUE)
      endif()
    endforeach()
    if(NOT allowed)
      list(APPEND faults "${rel}: includes \"${target}\", inside the library")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the library's direction:\n  ${text}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
