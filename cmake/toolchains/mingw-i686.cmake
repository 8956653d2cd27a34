# Cross build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686).
#   cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-i686.cmake
# The win32 thread model: the plug-in starts no threads, and this model needs
# no libwinpthread-1.dll at run time.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(corvalin_mingw_triplet i686-w64-mingw32)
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
