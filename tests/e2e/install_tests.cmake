# The install, man-page and package tests: they need the source and build
# trees, cmake, and the compiler for the release build they make of their
# own. Source properties are per directory: set them where the target lives.
target_sources(heftscan_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/install_test.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/install_test.cpp
  TARGET_DIRECTORY heftscan_tests PROPERTIES
  COMPILE_DEFINITIONS "HEFTSCAN_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}\";\
HEFTSCAN_BUILD_DIR=\"${PROJECT_BINARY_DIR}\";\
HEFTSCAN_CMAKE=\"${CMAKE_COMMAND}\";\
HEFTSCAN_CXX=\"${CMAKE_CXX_COMPILER}\"")
