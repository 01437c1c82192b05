#pragma once
// What the systems' file sources share with the common one.
#include <string>
#include <vector>

#include "platform/fs.h"

namespace zvk {

// A UTF-16 code unit upper-cased as the listing order wants it; surrogate halves stay.
char16_t upperunit(char16_t c);

// Sorts a listing into the order comparenames gives.
void sortlisting(std::vector<DirEntry>& entries);

}  // namespace zvk
