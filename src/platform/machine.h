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

// The four-part file version ("1.0.0.12") that a Windows program carries in its version
// resource; the empty text for a missing file, a file that is not such a program, or one
// without version information.
std::string fileversiontext(const std::string& path);

// The same for the bytes of a file.
std::string peversiontext(std::string_view image);

}  // namespace zvk
