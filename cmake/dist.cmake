# Builds the release archives: cmake -DBUILD_DIR=<release build> -DOUT_DIR=<dir>
#   [-DWINDOWS_EXE=<heftscan.exe>] [-DAARCH64_BUILD_DIR=<aarch64 release build>]
#   -P cmake/dist.cmake
# A Linux archive holds an install tree (bin/, share/) under one top folder,
# so it unpacks into a prefix with --strip-components=1; the aarch64 one is
# the x86-64 one's tree with the other binary. SHA256SUMS covers every
# archive made.
cmake_minimum_required(VERSION 3.20)

foreach(var BUILD_DIR OUT_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "dist.cmake: ${var} is not set")
  endif()
  get_filename_component(${var} "${${var}}" ABSOLUTE)
endforeach()
include(${BUILD_DIR}/dist_inputs.cmake)
if(NOT EXISTS "${HEFTSCAN_STATIC_BIN}")
  message(FATAL_ERROR "dist.cmake: ${HEFTSCAN_STATIC_BIN} is missing (build heftscan_static)")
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
function(strip_with strip file)
  if(strip)
    execute_process(COMMAND ${strip} ${file} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dist.cmake: strip failed")
    endif()
  endif()
endfunction()

copy_as(${HEFTSCAN_STATIC_BIN} ${root}/bin/heftscan)
strip_with("${HEFTSCAN_STRIP}" ${root}/bin/heftscan)
copy_as(${src}/doc/heftscan.1 ${root}/share/man/man1/heftscan.1)
copy_as(${src}/completions/heftscan.bash ${root}/share/bash-completion/completions/heftscan)
copy_as(${src}/completions/_heftscan ${root}/share/zsh/site-functions/_heftscan)
copy_as(${src}/completions/heftscan.fish ${root}/share/fish/vendor_completions.d/heftscan.fish)
copy_as(${src}/README.md ${root}/share/doc/heftscan/README.md)
pack(${linux}.tar.gz czf gnutar ${linux})

# In a function: the aarch64 build's inputs must not replace the ones above.
function(pack_aarch64 build)
  get_filename_component(build "${build}" ABSOLUTE)
  set(version ${HEFTSCAN_VERSION})
  include(${build}/dist_inputs.cmake)
  if(NOT HEFTSCAN_VERSION STREQUAL version OR NOT EXISTS "${HEFTSCAN_STATIC_BIN}")
    message(FATAL_ERROR
            "dist.cmake: ${build} is no aarch64 build of version ${version} with heftscan_static")
  endif()
  set(name heftscan-${version}-linux-aarch64)
  file(COPY ${root}/ DESTINATION ${stage}/${name})
  file(REMOVE ${stage}/${name}/bin/heftscan)
  copy_as(${HEFTSCAN_STATIC_BIN} ${stage}/${name}/bin/heftscan)
  strip_with("${HEFTSCAN_STRIP}" ${stage}/${name}/bin/heftscan)
  pack(${name}.tar.gz czf gnutar ${name})
endfunction()
if(AARCH64_BUILD_DIR)
  pack_aarch64(${AARCH64_BUILD_DIR})
endif()

if(WINDOWS_EXE)
  set(windows heftscan-${HEFTSCAN_VERSION}-windows-x86_64)
  copy_as(${WINDOWS_EXE} ${stage}/${windows}/heftscan.exe)
  copy_as(${src}/README.md ${stage}/${windows}/README.md)
  pack(${windows}.zip cf zip ${windows})
endif()
file(REMOVE_RECURSE ${stage})
