add_library(heftscan_sanitizers INTERFACE)
if(HEFTSCAN_SANITIZE)
  target_compile_options(heftscan_sanitizers INTERFACE
    -fsanitize=${HEFTSCAN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(heftscan_sanitizers INTERFACE -fsanitize=${HEFTSCAN_SANITIZE})
endif()
