# Builds the release archives: cmake -DBUILD_DIR=<release build> -DOUT_DIR=<dir>
#   [-DWINDOWS_BUILD_DIR=<MinGW-w64 release build>] [-DAARCH64_BUILD_DIR=<aarch64 release build>]
#   [-DMACOS_BIN=<universal macOS binary>] -P cmake/dist.cmake
# A Linux archive holds an install tree (bin/, share/) under one top folder,
# so it unpacks into a prefix with --strip-components=1; the aarch64 one is
# the x86-64 one's tree with the other binary. Each binary goes in stripped,
# by the strip of its own build's toolchain. SHA256SUMS covers every archive
# made.
cmake_minimum_required(VERSION 3.20)

foreach(var BUILD_DIR OUT_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "dist.cmake: ${var} is not set")
  endif()
  get_filename_component(${var} "${${var}}" ABSOLUTE)
endforeach()

# The binary that `build` ships and its strip, as HEFTSCAN_DIST_BIN and
# HEFTSCAN_STRIP; `prefix` names them in the caller.
macro(read_build build prefix)
  include(${build}/dist_inputs.cmake)
  if(NOT EXISTS "${HEFTSCAN_DIST_BIN}")
    message(FATAL_ERROR "dist.cmake: ${HEFTSCAN_DIST_BIN} is missing (build it first)")
  endif()
  if(NOT HEFTSCAN_STRIP)
    message(FATAL_ERROR "dist.cmake: ${build} has no strip")
  endif()
  set(${prefix}_bin ${HEFTSCAN_DIST_BIN})
  set(${prefix}_strip ${HEFTSCAN_STRIP})
endmacro()
if(WINDOWS_BUILD_DIR)
  get_filename_component(WINDOWS_BUILD_DIR "${WINDOWS_BUILD_DIR}" ABSOLUTE)
  read_build(${WINDOWS_BUILD_DIR} windows)
endif()
if(AARCH64_BUILD_DIR)
  get_filename_component(AARCH64_BUILD_DIR "${AARCH64_BUILD_DIR}" ABSOLUTE)
  read_build(${AARCH64_BUILD_DIR} aarch64)
  set(aarch64_version ${HEFTSCAN_VERSION})
endif()
read_build(${BUILD_DIR} linux)
if(AARCH64_BUILD_DIR AND NOT aarch64_version STREQUAL HEFTSCAN_VERSION)
  message(FATAL_ERROR "dist.cmake: ${AARCH64_BUILD_DIR} is of version ${aarch64_version}, not ${HEFTSCAN_VERSION}")
endif()

set(src ${HEFTSCAN_SOURCE_DIR})
set(stage ${OUT_DIR}/stage)
file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${stage})

function(copy_as from to)
  get_filename_component(dir ${to} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${from} ${to} RESULT failed)
  if(failed)
    message(FATAL_ERROR "dist.cmake: cannot copy ${from} to ${to}: ${failed}")
  endif()
endfunction()

function(copy_stripped from to strip)
  copy_as(${from} ${to})
  execute_process(COMMAND ${strip} ${to} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dist.cmake: ${strip} ${to} failed")
  endif()
endfunction()

function(pack name mode format)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar ${mode} ${OUT_DIR}/${name} --format=${format}
                          ${ARGN}
                  WORKING_DIRECTORY ${stage} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dist.cmake: packing ${name} failed")
  endif()
  file(SHA256 ${OUT_DIR}/${name} sum)
  file(APPEND ${OUT_DIR}/SHA256SUMS "${sum}  ${name}\n")
  message(STATUS "${OUT_DIR}/${name}")
endfunction()

set(linux heftscan-${HEFTSCAN_VERSION}-linux-x86_64)
set(root ${stage}/${linux})
copy_stripped(${linux_bin} ${root}/bin/heftscan ${linux_strip})
copy_as(${src}/doc/heftscan.1 ${root}/share/man/man1/heftscan.1)
copy_as(${src}/completions/heftscan.bash ${root}/share/bash-completion/completions/heftscan)
copy_as(${src}/completions/_heftscan ${root}/share/zsh/site-functions/_heftscan)
copy_as(${src}/completions/heftscan.fish ${root}/share/fish/vendor_completions.d/heftscan.fish)
copy_as(${src}/README.md ${root}/share/doc/heftscan/README.md)
copy_as(${src}/LICENSE ${root}/share/doc/heftscan/LICENSE)
pack(${linux}.tar.gz czf gnutar ${linux})

if(AARCH64_BUILD_DIR)
  set(aarch64 heftscan-${HEFTSCAN_VERSION}-linux-aarch64)
  file(COPY ${root}/ DESTINATION ${stage}/${aarch64})
  file(REMOVE ${stage}/${aarch64}/bin/heftscan)
  copy_stripped(${aarch64_bin} ${stage}/${aarch64}/bin/heftscan ${aarch64_strip})
  pack(${aarch64}.tar.gz czf gnutar ${aarch64})
endif()

# The same tree again with the universal binary, as it is: stripping it
# would void the arm64 half's signature, without which macOS will not run it.
if(MACOS_BIN)
  get_filename_component(MACOS_BIN "${MACOS_BIN}" ABSOLUTE)
  if(NOT EXISTS "${MACOS_BIN}")
    message(FATAL_ERROR "dist.cmake: ${MACOS_BIN} is missing (make macos-universal builds it)")
  endif()
  set(macos heftscan-${HEFTSCAN_VERSION}-macos-universal)
  file(COPY ${root}/ DESTINATION ${stage}/${macos})
  file(REMOVE ${stage}/${macos}/bin/heftscan)
  copy_as(${MACOS_BIN} ${stage}/${macos}/bin/heftscan)
  pack(${macos}.tar.gz czf gnutar ${macos})
endif()

if(WINDOWS_BUILD_DIR)
  set(windows heftscan-${HEFTSCAN_VERSION}-windows-x86_64)
  copy_stripped(${windows_bin} ${stage}/${windows}/heftscan.exe ${windows_strip})
  copy_as(${src}/README.md ${stage}/${windows}/README.md)
  copy_as(${src}/LICENSE ${stage}/${windows}/LICENSE)
  pack(${windows}.zip cf zip ${windows})
endif()
file(REMOVE_RECURSE ${stage})
