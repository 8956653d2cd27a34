# Sean Barrett's stb headers from Debian's libstb-dev (header-only; the
# implementation is compiled into the one source that asks for it), as the
# imported target Corvalin::stb, for every build alike. The package's folder
# is reached through a link in the build folder, so that a cross compiler
# never sees the build machine's /usr/include, which holds the Linux C
# library's headers; as system headers, their own warnings stay out of ours.
find_path(corvalin_stb_headers stb/stb_image_write.h
          PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT corvalin_stb_headers)
  message(FATAL_ERROR "stb/stb_image_write.h not found: install libstb-dev (scripts/deps build)")
endif()
set(corvalin_stb_include ${CMAKE_BINARY_DIR}/cross-include/stb)
if(NOT EXISTS ${corvalin_stb_include}/stb)
  file(MAKE_DIRECTORY ${corvalin_stb_include})
  file(CREATE_LINK ${corvalin_stb_headers}/stb ${corvalin_stb_include}/stb SYMBOLIC)
endif()
if(NOT TARGET Corvalin::stb)
  add_library(Corvalin::stb INTERFACE IMPORTED)
  set_target_properties(Corvalin::stb PROPERTIES
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${corvalin_stb_include}
    INTERFACE_INCLUDE_DIRECTORIES ${corvalin_stb_include})
endif()
