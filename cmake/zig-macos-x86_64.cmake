# Cross-compiling for macOS x86-64 with Zig's bundled clang, Apple libc
# headers and libSystem stubs. ZIG_MACOS_WRAPPERS names a folder holding the
# wrapper scripts zig-cc, zig-c++, zig-ar and zig-ranlib that
# scripts/macos-check.sh writes.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
if(NOT ZIG_MACOS_WRAPPERS)
  set(ZIG_MACOS_WRAPPERS $ENV{ZIG_MACOS_WRAPPERS})
endif()
set(CMAKE_C_COMPILER ${ZIG_MACOS_WRAPPERS}/zig-cc)
set(CMAKE_CXX_COMPILER ${ZIG_MACOS_WRAPPERS}/zig-c++)
set(CMAKE_AR ${ZIG_MACOS_WRAPPERS}/zig-ar CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB ${ZIG_MACOS_WRAPPERS}/zig-ranlib CACHE FILEPATH "" FORCE)
# Nothing from the build machine's system folders may leak in.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
