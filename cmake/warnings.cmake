add_library(heftscan_warnings INTERFACE)
if(MSVC)
  target_compile_options(heftscan_warnings INTERFACE /W4 /permissive- /utf-8)
  if(HEFTSCAN_WERROR)
    target_compile_options(heftscan_warnings INTERFACE /WX)
  endif()
else()
  target_compile_options(heftscan_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
    -Wnull-dereference -Wdouble-promotion -Wcast-align -Wextra-semi
    -Wconversion -Wsign-conversion
    $<$<CXX_COMPILER_ID:GNU>:-Wlogical-op>)
  if(HEFTSCAN_WERROR)
    target_compile_options(heftscan_warnings INTERFACE -Werror)
  endif()
endif()
