# FFmpeg's libavcodec, libswscale and libavutil, static, built by
# scripts/libav from Debian's ffmpeg source package for this build's target,
# with zlib: the one imported target Corvalin::libav. decode/ is the only
# target that links it.
#
# By default configure runs scripts/libav, which fetches and builds the
# libraries once per checkout (build/libav) and afterwards answers from its
# cache. CORVALIN_LIBAV_DIR takes a folder built another way instead, such as
# `scripts/libav TARGET --source CHANGED-FFMPEG --out FOLDER`.
#
# Sets CORVALIN_LIBAV_VERSION (the Debian source version), CORVALIN_LIBAV_CONFIGURE
# (configure's arguments), CORVALIN_LIBAV_AFTER_CONFIGURE (what was changed in
# the configured tree) and CORVALIN_LIBAV_FOLDER, for the release's notices.

set(CORVALIN_LIBAV_DIR "" CACHE PATH
    "A folder of FFmpeg's libraries made by scripts/libav (include/, lib/, libav.cmake); empty: scripts/libav builds them")

# The target names of scripts/libav, one for each toolchain of the project.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(corvalin_libav_target mingw-i686)
elseif(WIN32)
  set(corvalin_libav_target mingw-x86_64)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(corvalin_libav_target linux-i686)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  set(corvalin_libav_target linux-x86_64)
else()
  message(FATAL_ERROR "scripts/libav builds FFmpeg for x86 Linux and Windows only, not for "
          "${CMAKE_SYSTEM_NAME} on ${CMAKE_SYSTEM_PROCESSOR}: set CORVALIN_LIBAV_DIR")
endif()

set(corvalin_libav_script ${PROJECT_SOURCE_DIR}/scripts/libav)
if(CORVALIN_LIBAV_DIR)
  set(CORVALIN_LIBAV_FOLDER ${CORVALIN_LIBAV_DIR})
else()
  # A cache hit takes a moment; its messages go to the terminal as they come.
  execute_process(COMMAND ${corvalin_libav_script} ${corvalin_libav_target}
                  OUTPUT_VARIABLE corvalin_libav_output
                  RESULT_VARIABLE corvalin_libav_status)
  if(NOT corvalin_libav_status EQUAL 0)
    message(FATAL_ERROR "scripts/libav ${corvalin_libav_target} failed (${corvalin_libav_status})")
  endif()
  string(STRIP "${corvalin_libav_output}" corvalin_libav_output)
  string(REGEX REPLACE "^.*\n" "" CORVALIN_LIBAV_FOLDER "${corvalin_libav_output}")
  # A change to the script's recipe is a new build of the libraries.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${corvalin_libav_script})
endif()

set(corvalin_libav_record ${CORVALIN_LIBAV_FOLDER}/libav.cmake)
if(NOT EXISTS ${corvalin_libav_record})
  message(FATAL_ERROR "${CORVALIN_LIBAV_FOLDER} is not a folder of scripts/libav: it has no libav.cmake")
endif()
include(${corvalin_libav_record})
if(NOT CORVALIN_LIBAV_TARGET STREQUAL corvalin_libav_target)
  message(FATAL_ERROR "${CORVALIN_LIBAV_FOLDER} holds FFmpeg for ${CORVALIN_LIBAV_TARGET}, "
          "this build is for ${corvalin_libav_target}")
endif()
message(STATUS "FFmpeg ${CORVALIN_LIBAV_VERSION} for ${CORVALIN_LIBAV_TARGET}: ${CORVALIN_LIBAV_FOLDER}")

# zlib: the system's on Linux; linked into the DLLs, which may load nothing but
# system DLLs, from the static libz.a of libz-mingw-w64-dev.
if(WIN32)
  find_library(CORVALIN_ZLIB_STATIC NAMES libz.a REQUIRED
               DOC "The static zlib of the Windows build (libz-mingw-w64-dev)")
  set(corvalin_libav_zlib ${CORVALIN_ZLIB_STATIC})
else()
  find_package(ZLIB REQUIRED)
  set(corvalin_libav_zlib ZLIB::ZLIB)
endif()

# libavcodec and libswscale stand on libavutil; the static link order follows.
set(corvalin_libav_libraries)
foreach(library IN ITEMS avcodec swscale avutil)
  set(file ${CORVALIN_LIBAV_FOLDER}/lib/lib${library}.a)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${CORVALIN_LIBAV_FOLDER} has no lib/lib${library}.a")
  endif()
  list(APPEND corvalin_libav_libraries ${file})
endforeach()

add_library(Corvalin::libav INTERFACE IMPORTED)
set_target_properties(Corvalin::libav PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${CORVALIN_LIBAV_FOLDER}/include
  INTERFACE_LINK_LIBRARIES "${corvalin_libav_libraries};${corvalin_libav_zlib};${CORVALIN_LIBAV_SYSTEM_LIBRARIES}")

# What the release's notices name, for scripts/package: where the libraries
# and FFmpeg's licence texts are, the source version and how it was built.
file(WRITE ${PROJECT_BINARY_DIR}/libav-build.txt
  "folder=${CORVALIN_LIBAV_FOLDER}\n"
  "version=${CORVALIN_LIBAV_VERSION}\n"
  "target=${CORVALIN_LIBAV_TARGET}\n"
  "configure=${CORVALIN_LIBAV_CONFIGURE}\n"
  "after-configure=${CORVALIN_LIBAV_AFTER_CONFIGURE}\n")
