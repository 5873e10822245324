# Cross-builds the Windows program with MinGW-w64 (the POSIX-thread variant,
# which std::thread and std::mutex need). Used by `make windows`.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HEFTSCAN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HEFTSCAN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HEFTSCAN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${HEFTSCAN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${HEFTSCAN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLL beside the program: the C++ runtime, libgcc and winpthread go in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run the executables under Wine.
find_program(HEFTSCAN_WINE NAMES wine wine64 PATHS /usr/lib/wine)
if(HEFTSCAN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HEFTSCAN_WINE})
endif()
