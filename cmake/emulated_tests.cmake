# The test executable of a Linux cross build runs under qemu-user
# (CMAKE_CROSSCOMPILING_EMULATOR). The process runner of the tests starts
# the built programs through the same emulator (HEFTSCAN_TEST_EMULATOR);
# HEFTSCAN_BIN names a script that does so, for tests that have another
# program (setpriv, sh) start it. HEFTSCAN_HOST_BIN names the build
# machine's own heftscan, which the cross-check compares with.
set(HEFTSCAN_HOST_BIN "" CACHE FILEPATH "The build machine's heftscan, built from these sources")
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(WARNING "no emulator for ${CMAKE_SYSTEM_PROCESSOR}: the tests cannot run here")
  return()
endif()
list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 heftscan_emulator)
set(heftscan_emulated_bin ${PROJECT_BINARY_DIR}/emulated/heftscan)
file(GENERATE OUTPUT ${heftscan_emulated_bin}
     CONTENT "#!/bin/sh\nexec '${heftscan_emulator}' '$<TARGET_FILE:heftscan>' \"$@\"\n"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                      WORLD_READ WORLD_EXECUTE)
set_tests_properties(heftscan_tests PROPERTIES ENVIRONMENT
  "HEFTSCAN_BIN=${heftscan_emulated_bin};HEFTSCAN_TEST_EMULATOR=${heftscan_emulator};\
HEFTSCAN_HOST_BIN=${HEFTSCAN_HOST_BIN}")
