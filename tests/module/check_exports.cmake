# Fails unless the ELF module defines exactly one dynamic symbol,
# VDGetPluginInfo. Run as: cmake -DNM=nm -DMODULE=path -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
  # "address type name"
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
  list(APPEND names "${name}")
endforeach()
if(NOT names STREQUAL "VDGetPluginInfo")
  message(FATAL_ERROR "${MODULE} must export only VDGetPluginInfo, it exports: ${names}")
endif()
message(STATUS "${MODULE} exports only VDGetPluginInfo")
