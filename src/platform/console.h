#pragma once
// A terminal program's arguments and console.
#include <string>
#include <vector>

namespace zvk {

// The program's arguments after its name, as UTF-8. Windows hands a program its command line in
// UTF-16; the char arguments there are in the ANSI code page and lose every character it lacks.
std::vector<std::string> programarguments(int argc, char** argv);

// Makes the console show the UTF-8 the program writes (a Windows console starts in the OEM code
// page); nothing to do elsewhere.
void setupconsole();

}  // namespace zvk
