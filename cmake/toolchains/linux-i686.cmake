# The 32-bit Linux build of the module, corvalin and the tests, with g++ -m32
# (Debian's g++-multilib and the :i386 GoogleTest and zlib packages), so that
# the code is built and tested with 32-bit pointers and sizes on a 64-bit
# machine. scripts/libav builds FFmpeg for it with gcc -m32 (linux-i686).
#   cmake -S . -B build/m32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-i686.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(CMAKE_CXX_COMPILER g++)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)

# CTest starts the test programs, and gtest_discover_tests lists them, through
# scripts/run-i386: directly where the kernel runs 32-bit code, under
# qemu-i386 where it refuses it.
get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR
                       "${CMAKE_CURRENT_LIST_DIR}/../../scripts/run-i386" ABSOLUTE)
