# nlohmann/json for the cross builds. The library is header-only and its
# Debian package serves every target, but its own config points at /usr/include,
# which must never reach the cross compiler: it holds the Linux C library's
# headers. This config makes the same target over a folder that holds nothing
# but a link to the json headers.
find_path(corvalin_json_headers nlohmann/json.hpp
          PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT corvalin_json_headers)
  set(nlohmann_json_FOUND FALSE)
  set(nlohmann_json_NOT_FOUND_MESSAGE "nlohmann/json.hpp not found: install nlohmann-json3-dev")
  return()
endif()

set(corvalin_json_include ${CMAKE_BINARY_DIR}/cross-include/nlohmann_json)
if(NOT EXISTS ${corvalin_json_include}/nlohmann)
  file(MAKE_DIRECTORY ${corvalin_json_include})
  file(CREATE_LINK ${corvalin_json_headers}/nlohmann ${corvalin_json_include}/nlohmann SYMBOLIC)
endif()

if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${corvalin_json_include}
    INTERFACE_COMPILE_FEATURES cxx_std_11)
endif()
