# The Windows builds of the module and of corvalin. Included from the top
# CMakeLists.txt after plugin/ and cli/, so it works on their targets.
#
# What the editor needs from the DLL: one undecorated export, VDGetPluginInfo,
# and nothing to load beside it but system DLLs. The C++ runtime and libgcc are
# linked in statically, and every build ends with a check of both lists.
# corvalin gets the same treatment, so that it runs under Wine without any DLL
# of the toolchain beside it.

math(EXPR corvalin_bits "${CMAKE_SIZEOF_VOID_P} * 8")
# The machine each binary must be built for, as its PE header names it.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(corvalin_machine i386)
else()
  set(corvalin_machine x86-64)
endif()
set(corvalin_static_runtime -static-libgcc -static-libstdc++ -static)
# What users install carries no symbols; the other configurations keep them
# for debugging under Wine.
set(corvalin_strip $<$<CONFIG:Release,MinSizeRel>:-s>)

# The 32-bit editor calls every slot __stdcall; host/ checks each slot's
# declaration at compile time. Here the checks themselves are tried on one
# slot declared wrong, which must not compile, and the same slot declared
# right, which must.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  foreach(declared IN ITEMS WRONG RIGHT)
    try_compile(corvalin_slot_${declared} ${CMAKE_BINARY_DIR}/calling_convention_check/${declared}
                SOURCES ${CMAKE_CURRENT_LIST_DIR}/calling_convention_check.cpp
                COMPILE_DEFINITIONS -DSLOT_DECLARED_${declared}
                CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}"
                CXX_STANDARD 20
                NO_CACHE
                OUTPUT_VARIABLE corvalin_slot_output_${declared})
  endforeach()
  unset(CMAKE_TRY_COMPILE_TARGET_TYPE)
  if(corvalin_slot_WRONG)
    message(FATAL_ERROR "The calling-convention checks of host/ let a slot declared without "
            "CORVALIN_CALL through with this compiler:\n${corvalin_slot_output_WRONG}")
  elseif(NOT corvalin_slot_RIGHT)
    message(FATAL_ERROR "The calling-convention checks of host/ refuse a slot declared "
            "CORVALIN_CALL with this compiler:\n${corvalin_slot_output_RIGHT}")
  endif()
endif()

find_program(CORVALIN_OBJDUMP NAMES ${CMAKE_OBJDUMP} objdump REQUIRED
             DOC "objdump of the cross toolchain, for the export and import checks")

# System DLLs the module may import from: the kernel, the user interface (the
# report's message box), and either C runtime. corvalin may also take its wide
# command line from SHELL32 and the MD5 digests of decode from ADVAPI32.
set(corvalin_system_dlls KERNEL32.dll USER32.dll msvcrt.dll ucrtbase.dll api-ms-win-crt-*.dll)
set(corvalin_host_dlls ${corvalin_system_dlls} SHELL32.dll ADVAPI32.dll)

# The check runs after every link of the target. It cannot be a POST_BUILD step
# of a target made in another directory, so it is a command of its own whose
# stamp the default build needs: a failed check fails the build, and the check
# runs again on the next build until it passes.
function(corvalin_check_binary target exports allowed_dlls)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/windows_checks/${target}.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND}
            "-DOBJDUMP=${CORVALIN_OBJDUMP}"
            "-DBINARY=$<TARGET_FILE:${target}>"
            "-DMACHINE=${corvalin_machine}"
            "-DEXPORTS=${exports}"
            "-DALLOWED_DLLS=${allowed_dlls}"
            "-DSTAMP=${stamp}"
            -P "${CMAKE_CURRENT_LIST_DIR}/check_windows_binary.cmake"
    DEPENDS ${target} ${CMAKE_CURRENT_LIST_DIR}/check_windows_binary.cmake
    COMMENT "Checking the machine, exports and imports of ${target}"
    VERBATIM)
  add_custom_target(${target}_windows_check ALL DEPENDS ${stamp})
endfunction()

if(TARGET Corvalin)
  target_link_options(Corvalin PRIVATE ${corvalin_static_runtime} ${corvalin_strip})
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # The stdcall export is _VDGetPluginInfo@0 to the linker; the editor looks
    # it up by its plain name.
    target_link_options(Corvalin PRIVATE -Wl,--kill-at)
  endif()
  corvalin_version_resource(Corvalin
    "Corvalin: Flash Video (FLV) input driver for VirtualDub, ${corvalin_bits}-bit" Corvalin.vdplugin)
  corvalin_check_binary(Corvalin VDGetPluginInfo "${corvalin_system_dlls}")
endif()

if(TARGET corvalin)
  target_link_options(corvalin PRIVATE ${corvalin_static_runtime} ${corvalin_strip})
  # Shipped under a name of its own for each build, beside the other.
  corvalin_version_resource(corvalin
    "corvalin: command-line host of the Corvalin plug-in, ${corvalin_bits}-bit" corvalin${corvalin_bits}.exe)
  corvalin_check_binary(corvalin "" "${corvalin_host_dlls}")
endif()
