#pragma once
// What the process is given when it starts: its arguments and the user's
// home directory, both as UTF-8 text.

#include <optional>
#include <string>
#include <vector>

namespace heftscan {

// The arguments after the program's name. `argc` and `argv` are main's; a
// system that hands programs their arguments in another encoding may read
// them from its own source instead and convert them.
std::vector<std::string> programArguments(int argc, char** argv);

// The user's home directory, or nullopt when the system does not name one.
std::optional<std::string> homeDirectory();

}  // namespace heftscan
