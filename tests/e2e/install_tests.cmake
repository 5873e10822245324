# The install, man-page, package, release and completion tests: they need the
# source and build trees, cmake, the compiler for the release build they make
# of their own, and the static binary. Source properties are per directory:
# set them where the target lives.
set(heftscan_install_tests
  ${CMAKE_CURRENT_LIST_DIR}/tools.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/completion_test.cpp)
target_sources(heftscan_tests PRIVATE ${heftscan_install_tests})
set_source_files_properties(${heftscan_install_tests}
  TARGET_DIRECTORY heftscan_tests PROPERTIES
  COMPILE_DEFINITIONS "HEFTSCAN_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}\";\
HEFTSCAN_BUILD_DIR=\"${PROJECT_BINARY_DIR}\";\
HEFTSCAN_CMAKE=\"${CMAKE_COMMAND}\";\
HEFTSCAN_CXX=\"${CMAKE_CXX_COMPILER}\";\
HEFTSCAN_STATIC_BIN=\"$<TARGET_FILE:heftscan_static>\"")
