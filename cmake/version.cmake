# The one version of the release, taken from project() and handed to the code
# (generated/version.h through the corvalin_version target) and, on Windows,
# to every binary's version resource.

set(CORVALIN_PRODUCT_NAME "Corvalin")
set(CORVALIN_COPYRIGHT "Copyright (c) 2026 The Corvalin developers")

configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${PROJECT_BINARY_DIR}/generated/version.h @ONLY)
add_library(corvalin_version INTERFACE)
target_include_directories(corvalin_version INTERFACE ${PROJECT_BINARY_DIR})

# Gives a Windows binary its version resource, the block that Explorer's
# Properties tab and the version APIs read: product, description, version,
# copyright and the name the file is shipped under.
#   corvalin_version_resource(target "File description" shipped-name.ext)
function(corvalin_version_resource target description original_name)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(CORVALIN_FILE_TYPE VFT_APP)
  else()
    set(CORVALIN_FILE_TYPE VFT_DLL)
  endif()
  set(CORVALIN_FILE_DESCRIPTION "${description}")
  set(CORVALIN_ORIGINAL_FILENAME "${original_name}")
  get_filename_component(CORVALIN_INTERNAL_NAME "${original_name}" NAME_WE)
  set(resource ${CMAKE_CURRENT_BINARY_DIR}/version_resources/${target}.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.rc.in ${resource} @ONLY)
  target_sources(${target} PRIVATE ${resource})
endfunction()
