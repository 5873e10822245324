# Builds the release archives: cmake -DBUILD_DIR=<release build> -DOUT_DIR=<dir>
#   [-DWINDOWS_BUILD_DIR=<MinGW-w64 release build>] [-DAARCH64_BUILD_DIR=<aarch64 release build>]
#   [-DMACOS_BIN=<universal macOS binary>] -P cmake/dist.cmake
# A Linux archive holds an install tree (bin/, share/) under one top folder,
# so it unpacks into a prefix with --strip-components=1; the aarch64 one is
# the x86-64 one's tree with the other binary. Each binary goes in stripped,
# by the strip of its own build's toolchain. SHA256SUMS covers every archive
# made. Each archive is the same bytes for the same commit: see
# reproducible_tar_gz and reproducible_zip, which a further archive uses too.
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

# Every member carries this time, so that one commit packs to the same bytes
# whenever and wherever it is built; `make dist` sets it to the commit's.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  string(TIMESTAMP now "%s" UTC)
  message(WARNING "dist.cmake: SOURCE_DATE_EPOCH is not set: the archives carry the time of "
                  "this build, ${now}, and will not rebuild to the same bytes")
  set(ENV{SOURCE_DATE_EPOCH} ${now})
endif()
set(epoch $ENV{SOURCE_DATE_EPOCH})

# The mode of a staged file is set, not copied, so that the umask and the
# source's checkout leave no trace.
function(copy_as from to)
  get_filename_component(dir ${to} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${from} ${to} RESULT failed)
  if(failed)
    message(FATAL_ERROR "dist.cmake: cannot copy ${from} to ${to}: ${failed}")
  endif()
  file(CHMOD ${to} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# The strip of MinGW-w64 dates the program's header with SOURCE_DATE_EPOCH.
function(copy_stripped from to strip)
  copy_as(${from} ${to})
  execute_process(COMMAND ${strip} ${to} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dist.cmake: ${strip} ${to} failed")
  endif()
  file(CHMOD ${to} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                               WORLD_READ WORLD_EXECUTE)
endfunction()

# The staged folder `top` and everything in it, sorted by name, directories
# first as they come; each directory's mode set to 755.
function(staged_entries out top)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${stage} ${stage}/${top}/*)
  set(listed ${top}/)
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${stage}/${entry})
      file(CHMOD ${stage}/${entry} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                             GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      list(APPEND listed ${entry}/)
    else()
      list(APPEND listed ${entry})
    endif()
  endforeach()
  file(CHMOD ${stage}/${top} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(SORT listed)
  set(${out} ${listed} PARENT_SCOPE)
endfunction()

function(add_to_sums name)
  file(SHA256 ${OUT_DIR}/${name} sum)
  file(APPEND ${OUT_DIR}/SHA256SUMS "${sum}  ${name}\n")
  message(STATUS "${OUT_DIR}/${name}")
endfunction()

# OUT_DIR/<name>, a .tar.gz of the staged folder `top` that is the same bytes
# for the same files: members in sorted order, owned by 0/0 with no names,
# dated SOURCE_DATE_EPOCH, and no name or time in the gzip header.
function(reproducible_tar_gz name top)
  staged_entries(entries ${top})
  execute_process(COMMAND tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
                              --mtime=@${epoch} --file=- ${top}
                  COMMAND gzip -9n
                  WORKING_DIRECTORY ${stage} OUTPUT_FILE ${OUT_DIR}/${name}
                  RESULTS_VARIABLE results)
  if(NOT results STREQUAL "0;0")
    message(FATAL_ERROR "dist.cmake: packing ${name} failed (${results})")
  endif()
  add_to_sums(${name})
endfunction()

# OUT_DIR/<name>, a zip of the staged folder `top` that is the same bytes for
# the same files: members in sorted order, every one dated SOURCE_DATE_EPOCH
# in UTC (a zip's time is local), and no extra fields (owners, more times).
function(reproducible_zip name top)
  staged_entries(entries ${top})
  foreach(entry IN LISTS entries)
    execute_process(COMMAND touch -h -d @${epoch} ${stage}/${entry} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dist.cmake: cannot date ${entry}")
    endif()
  endforeach()
  string(REPLACE ";" "\n" list "${entries}")
  file(WRITE ${OUT_DIR}/zip-list "${list}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 zip -X -q -9 ${OUT_DIR}/${name} -@
                  WORKING_DIRECTORY ${stage} INPUT_FILE ${OUT_DIR}/zip-list RESULT_VARIABLE failed)
  file(REMOVE ${OUT_DIR}/zip-list)
  if(failed)
    message(FATAL_ERROR "dist.cmake: packing ${name} failed")
  endif()
  add_to_sums(${name})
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
reproducible_tar_gz(${linux}.tar.gz ${linux})

if(AARCH64_BUILD_DIR)
  set(aarch64 heftscan-${HEFTSCAN_VERSION}-linux-aarch64)
  file(COPY ${root}/ DESTINATION ${stage}/${aarch64})
  file(REMOVE ${stage}/${aarch64}/bin/heftscan)
  copy_stripped(${aarch64_bin} ${stage}/${aarch64}/bin/heftscan ${aarch64_strip})
  reproducible_tar_gz(${aarch64}.tar.gz ${aarch64})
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
  file(CHMOD ${stage}/${macos}/bin/heftscan PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                            GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  reproducible_tar_gz(${macos}.tar.gz ${macos})
endif()

if(WINDOWS_BUILD_DIR)
  set(windows heftscan-${HEFTSCAN_VERSION}-windows-x86_64)
  copy_stripped(${windows_bin} ${stage}/${windows}/heftscan.exe ${windows_strip})
  copy_as(${src}/README.md ${stage}/${windows}/README.md)
  copy_as(${src}/LICENSE ${stage}/${windows}/LICENSE)
  reproducible_zip(${windows}.zip ${windows})
endif()
file(REMOVE_RECURSE ${stage})
