#pragma once
// What the systems' machine sources share with the common one.
#include <optional>
#include <string>
#include <string_view>

namespace zvk {

// The version of a Windows program file ("" when it carries none); nothing for a file that is no
// Windows program, or that cannot be read.
std::optional<std::string> programversion(const std::string& path);

// Whether the bytes start like a Windows program ("MZ").
bool isprogramimage(std::string_view bytes);

}  // namespace zvk
