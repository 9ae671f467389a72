#pragma once
// The program's version and the folders of an installed program.
#include <string>

namespace corvalo {

// "1.0": the version of this build.
const char* programVersion();

// The data folder of the installed program (<prefix>/share/corvalo), found from the
// running program's own location; empty when the program runs from its build folder.
std::string installedDataFolder();

// The installed examples (<prefix>/share/corvalo/examples), or empty.
std::string examplesFolder();

}  // namespace corvalo
