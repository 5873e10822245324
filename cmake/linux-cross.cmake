# What the Linux cross toolchains share; each sets HEFTSCAN_CROSS_TRIPLE and
# HEFTSCAN_CROSS_EMULATOR first.
set(CMAKE_C_COMPILER ${HEFTSCAN_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${HEFTSCAN_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${HEFTSCAN_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every executable static: the emulator then needs no sysroot, and a binary
# runs in an empty root as the release one must.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run the executables under qemu-user.
find_program(HEFTSCAN_QEMU NAMES ${HEFTSCAN_CROSS_EMULATOR})
if(HEFTSCAN_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HEFTSCAN_QEMU})
endif()
