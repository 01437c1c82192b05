# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix-threads compiler, which
# std::thread and std::mutex need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZVK_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ZVK_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZVK_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${ZVK_MINGW_HOST}-windres)
set(CMAKE_AR ${ZVK_MINGW_HOST}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZVK_MINGW_HOST}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers of the target come from the mingw sysroot and from the cross-built
# libraries in out/windeps; programs (cmake, tclsh) from the build machine.
get_filename_component(ZVK_WINDEPS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../out/windeps/prefix" ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH /usr/${ZVK_MINGW_HOST} ${ZVK_WINDEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run through wine when CMake or CTest runs them.
find_program(ZVK_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZVK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZVK_WINE})
endif()
