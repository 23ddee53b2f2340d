# The library's folders include only downwards (cmake/check_rooms.cmake
# holds the rows); every build checks that before the library is built,
# so an include against the direction fails the build.
file(GLOB_RECURSE TALVEC_ROOM_FILES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.inc
  ${PROJECT_SOURCE_DIR}/tools/*.h ${PROJECT_SOURCE_DIR}/tools/*.cpp)
set(TALVEC_ROOMS_STAMP ${PROJECT_BINARY_DIR}/talvec_rooms.stamp)
add_custom_command(OUTPUT ${TALVEC_ROOMS_STAMP}
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DSTAMP=${TALVEC_ROOMS_STAMP}
          -P ${PROJECT_SOURCE_DIR}/cmake/check_rooms.cmake
  DEPENDS ${TALVEC_ROOM_FILES} ${PROJECT_SOURCE_DIR}/cmake/check_rooms.cmake
  COMMENT "Checking that the library's folders include only downwards"
  VERBATIM)
add_custom_target(talvec_rooms DEPENDS ${TALVEC_ROOMS_STAMP})
