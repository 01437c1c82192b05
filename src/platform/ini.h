#pragma once
// A small INI reader/writer that leaves every line it does not own exactly as it was.
#include <optional>
#include <string>

namespace zvk {

// Section and key compared ignoring ASCII case; the value with surrounding blanks removed.
std::optional<std::string> inireadstring(const std::string& path, const std::string& section,
                                         const std::string& key);

// Sets key=value in section, creating the file, the section or the key as needed.
// Raises "Unable to write to %s" when the file cannot be written.
void iniwritestring(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value);

}  // namespace zvk
