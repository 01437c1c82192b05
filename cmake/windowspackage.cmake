# The Windows package: a zip (cpack in out/windows) with zvk.exe, zvk-serve.exe, a README for
# Windows users in Chinese and the licence texts of every library linked in.
install(TARGETS zvk zvk-serve RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt DESTINATION . RENAME "使用说明.txt")
# SQLite, PCRE2, curl, cpp-httplib and GoogleTest's texts come with their cross-built copies;
# GoogleTest is linked into the tests only.
install(DIRECTORY ${ZVK_WINDEPS}/share/licenses/ DESTINATION licenses PATTERN googletest EXCLUDE)
install(FILES /usr/share/doc/nlohmann-json3-dev/copyright DESTINATION licenses/nlohmann-json)
install(FILES /usr/share/doc/gcc-mingw-w64-base/copyright DESTINATION licenses/gcc-runtime)
install(FILES /usr/share/doc/mingw-w64-common/copyright DESTINATION licenses/mingw-w64)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zvk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME zvk-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The debugging information stays in the build folder; the package gets the programs alone.
set(CPACK_STRIP_FILES ON)
include(CPack)
