# Cross-builds for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu.
# Used by `make arm64` and `make test-arm64`.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(HEFTSCAN_CROSS_TRIPLE aarch64-linux-gnu)
set(HEFTSCAN_CROSS_EMULATOR qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
