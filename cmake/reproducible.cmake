# What keeps the folders of a build out of what it ships: the source and
# build trees' paths in the objects (__FILE__, debug information) become
# relative, and the directories cpack and `cmake --install` make get one mode
# whatever the umask. The archives' and the package's times come from
# SOURCE_DATE_EPOCH, which the Makefile sets.
include_guard(GLOBAL)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # The later map wins where both match: the build tree sits in the source's.
  add_compile_options(
    "$<$<NOT:$<CONFIG:Debug>>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>"
    "$<$<NOT:$<CONFIG:Debug>>:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=build/>")
endif()

set(heftscan_directory_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                            WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${heftscan_directory_mode})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${heftscan_directory_mode})
