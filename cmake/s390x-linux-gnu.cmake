# Cross-builds for IBM Z Linux (64-bit, big-endian) with Debian's
# g++-s390x-linux-gnu. Used by `make test-s390x`.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(HEFTSCAN_CROSS_TRIPLE s390x-linux-gnu)
set(HEFTSCAN_CROSS_EMULATOR qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
