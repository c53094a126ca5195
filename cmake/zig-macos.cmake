# Cross-compiling for macOS with Zig's bundled clang, Apple libc headers and
# libSystem stubs. ZIG_MACOS_WRAPPERS names a folder holding the wrapper
# scripts zig-cc, zig-c++, zig-ar, zig-ranlib and zig-strip that
# scripts/macos-cross-build.sh writes for one architecture; ZIG_MACOS_PROCESSOR is
# that architecture (x86_64 or arm64).
set(CMAKE_SYSTEM_NAME Darwin)
if(NOT ZIG_MACOS_PROCESSOR)
  set(ZIG_MACOS_PROCESSOR x86_64)
endif()
if(NOT ZIG_MACOS_WRAPPERS)
  set(ZIG_MACOS_WRAPPERS $ENV{ZIG_MACOS_WRAPPERS})
endif()
if(NOT ZIG_MACOS_WRAPPERS)
  # Where scripts/macos-cross-build.sh writes them.
  get_filename_component(ZIG_MACOS_WRAPPERS
    ${CMAKE_CURRENT_LIST_DIR}/../build/macos-deps/wrappers-${ZIG_MACOS_PROCESSOR} ABSOLUTE)
endif()
# CMake's compiler checks configure projects of their own: they get both
# values too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZIG_MACOS_WRAPPERS ZIG_MACOS_PROCESSOR)
if(NOT EXISTS ${ZIG_MACOS_WRAPPERS}/zig-c++)
  message(FATAL_ERROR "No Zig wrappers in ${ZIG_MACOS_WRAPPERS}: run "
          "bash scripts/macos-cross-build.sh once, which fetches Zig and writes them.")
endif()
set(CMAKE_SYSTEM_PROCESSOR ${ZIG_MACOS_PROCESSOR})
# The wrappers pass Zig its target; Apple's -arch flags are not Zig's.
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "" FORCE)
set(CMAKE_C_COMPILER ${ZIG_MACOS_WRAPPERS}/zig-cc)
set(CMAKE_CXX_COMPILER ${ZIG_MACOS_WRAPPERS}/zig-c++)
set(CMAKE_AR ${ZIG_MACOS_WRAPPERS}/zig-ar CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB ${ZIG_MACOS_WRAPPERS}/zig-ranlib CACHE FILEPATH "" FORCE)
set(CMAKE_STRIP ${ZIG_MACOS_WRAPPERS}/zig-strip CACHE FILEPATH "" FORCE)
# Nothing from the build machine's system folders may leak in.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
