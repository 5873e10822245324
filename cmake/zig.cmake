# Cross-builds with zig's clang 16 and libc++ 16 (`.ci/deps zig` fetches
# zig 0.11.0): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/zig.cmake
#   -DHEFTSCAN_ZIG=<zig> -DHEFTSCAN_ZIG_TARGET=<x86_64-linux-musl | x86_64-macos.11.0 | aarch64-macos.11.0>
# Used by `make test-musl` and `make macos`. For Linux every executable is
# linked statically against musl; for macOS against the stubs of libSystem
# that zig carries, so no Apple SDK is needed, and arm64 is signed ad hoc.
foreach(var HEFTSCAN_ZIG HEFTSCAN_ZIG_TARGET)
  if(NOT ${var})
    message(FATAL_ERROR "zig.cmake: ${var} is not set")
  endif()
endforeach()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HEFTSCAN_ZIG HEFTSCAN_ZIG_TARGET)

string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${HEFTSCAN_ZIG_TARGET}")
if(HEFTSCAN_ZIG_TARGET MATCHES "-macos")
  set(CMAKE_SYSTEM_NAME Darwin)
  # CMake asks for one on macOS; nothing here uses it.
  set(CMAKE_INSTALL_NAME_TOOL llvm-install-name-tool-14)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CMAKE_SYSTEM_PROCESSOR arm64)
  endif()
  # Stripped as it is linked, before zig signs it: the debug map would name
  # each object file by the build folder's path, so two folders would give
  # two binaries. A strip afterwards would void the arm64 signature.
  set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
else()
  # Not marked as a cross build: the tests run here, natively, as under
  # `make test`.
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_CROSSCOMPILING OFF CACHE BOOL "" FORCE)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

# A compiler with arguments: CMake takes the first as the program.
set(CMAKE_C_COMPILER "${HEFTSCAN_ZIG}" cc -target ${HEFTSCAN_ZIG_TARGET})
set(CMAKE_CXX_COMPILER "${HEFTSCAN_ZIG}" c++ -target ${HEFTSCAN_ZIG_TARGET})
# zig's own archiver: it writes the symbol table that its linker reads, for
# Mach-O objects as for ELF ones.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "\"${HEFTSCAN_ZIG}\" ar qc <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "\"${HEFTSCAN_ZIG}\" ar q <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "\"${HEFTSCAN_ZIG}\" ranlib <TARGET>")
endforeach()

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
