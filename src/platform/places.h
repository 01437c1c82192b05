#pragma once
// The places a program whose own folder cannot be written may move to.
#include <string>
#include <vector>

namespace zvk {

// The user's own roots for a relocation folder, best first, each ending with "/" and none twice:
// - POSIX systems: $XDG_DATA_HOME (else ~/.local/share), $HOME, $XDG_CACHE_HOME (else ~/.cache);
//   an empty or relative value counts as unset, and a folder others can write (/tmp) is never one.
// - Windows: %LOCALAPPDATA%, then the drive roots D:, C:, E: ... M:. A drive root takes new
//   folders from every user, so a folder there is only used when it already exists as the
//   user's own (otherscanmakein tells the caller).
std::vector<std::string> relocationroots();

// The user's own folder for a program's data, without a final "/": $XDG_DATA_HOME, else
// $HOME/.local/share, on POSIX systems; %LOCALAPPDATA% on Windows. Empty when it is not given in
// full (unset or relative). It is the first of relocationroots.
std::string userdatahome();

}  // namespace zvk
