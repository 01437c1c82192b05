#pragma once
// What "--version" prints, the same for voduvide and zvk: the program's version and the versions of
// the libraries it runs with, as loaded (a library upgraded by the package manager shows its new
// version without a rebuild).
#include <string>

namespace zvk {

// The build's version (the CMake project version), fixed when the program is built.
extern const char* const kProgramVersion;

// Four lines, each ending with "\n":
//   PROGRAM VERSION (release 250424, sub-version 01)
//   SQLite 3.40.1
//   PCRE2 10.42 2022-12-11
//   libcurl 7.88.1 (OpenSSL/3.0.11)
std::string versiontext(const std::string& program);
// The same with the last line's text after "libcurl " given: zvk never loads curl (loading it with
// its TLS libraries would cost every build milliseconds), so it names the version it was built with.
// Apart from the one above, so a program that calls only this one links no curl.
std::string versiontext(const std::string& program, const std::string& curl);

}  // namespace zvk
