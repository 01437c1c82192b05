# The libraries of the Windows build: SQLite, PCRE2, curl (Schannel) and GoogleTest cross-built
# into out/windeps by scripts/windeps; the header-only JSON and HTTP libraries are Debian's own,
# linked into out/windeps/prefix/include by that script (the host's /usr/include as a whole must
# never reach a Windows compile).
set(ZVK_WINDEPS "${ZVK_WINDEPS_PREFIX}")
if(NOT EXISTS "${ZVK_WINDEPS}/lib/libsqlite3.a")
  message(FATAL_ERROR "The Windows libraries are missing: run scripts/setup --windows")
endif()

enable_language(RC)

# Windows 7 and later; UTF-16 ("W") calls only; no min/max macros in the way of std::min.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
# The C++ runtime and winpthreads linked in: the .exe files need no DLL beside them.
add_link_options(-static -static-libgcc -static-libstdc++)

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED CONFIG)

find_path(ZVK_PCRE2_INCLUDE pcre2.h REQUIRED)
find_library(ZVK_PCRE2_LIBRARY NAMES pcre2-8-static pcre2-8 REQUIRED)
add_library(zvk::pcre2 INTERFACE IMPORTED)
target_include_directories(zvk::pcre2 INTERFACE "${ZVK_PCRE2_INCLUDE}")
target_link_libraries(zvk::pcre2 INTERFACE "${ZVK_PCRE2_LIBRARY}")
target_compile_definitions(zvk::pcre2 INTERFACE PCRE2_STATIC)

add_library(zvk::json INTERFACE IMPORTED)
target_include_directories(zvk::json INTERFACE "${ZVK_WINDEPS}/include/headeronly")
# cpp-httplib without TLS: the preview serves loopback and the local network in plain HTTP.
add_library(zvk::httplib INTERFACE IMPORTED)
target_include_directories(zvk::httplib INTERFACE "${ZVK_WINDEPS}/include/headeronly")
target_link_libraries(zvk::httplib INTERFACE ws2_32)
