#pragma once
// What the machine tells about itself and its files: the machine identifier and a file's version.
#include <string>
#include <string_view>
#include <vector>

namespace zvk {

// The places the machine identifier is kept, tried in order.
const std::vector<std::string>& machineidsources();

// The first source that exists and holds some text, without its final newline; the empty text
// when none does. The text is not checked or trimmed otherwise.
std::string readmachineid(const std::vector<std::string>& sources = machineidsources());

// The four-part file version ("1.0.0.12") of a file. A Windows program carries it in its version
// resource. Any other file has the version recorded beside it when it was installed
// (recordfileversion), as long as the file still has the size and last-write time it had then.
// The empty text for a missing file, a Windows program without version information, and any
// other file without a valid record.
std::string fileversiontext(const std::string& path);

// Where the version of path is recorded: path + ".version".
std::string versionrecordpath(const std::string& path);

// Records version for the file at path as it is now (its size and last-write time go with it),
// replacing the record atomically. False when the file is missing or the record cannot be written.
bool recordfileversion(const std::string& path, const std::string& version);

// The same for the bytes of a file.
std::string peversiontext(std::string_view image);

// Whether the bytes can run on this machine as a program: an ELF executable or shared object of
// this machine's architecture, word size and byte order, or a script that starts with "#!".
bool isnativeexecutable(std::string_view bytes);

}  // namespace zvk
