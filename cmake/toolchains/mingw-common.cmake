# What both mingw-w64 toolchain files share; each sets CMAKE_SYSTEM_PROCESSOR
# and corvalin_mingw_triplet and then includes this.
# The win32 thread model: the plug-in starts no threads, and this model needs
# no libwinpthread-1.dll at run time. scripts/libav builds FFmpeg with the
# same C compilers (mingw-i686, mingw-x86_64).
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${corvalin_mingw_triplet}-gcc-win32)
set(CMAKE_CXX_COMPILER ${corvalin_mingw_triplet}-g++-win32)
set(CMAKE_RC_COMPILER ${corvalin_mingw_triplet}-windres)
set(CMAKE_OBJDUMP ${corvalin_mingw_triplet}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${corvalin_mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Header-only packages of the build machine, taken without its /usr/include.
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/nlohmann_json CACHE PATH
    "Config of nlohmann/json for cross builds")
