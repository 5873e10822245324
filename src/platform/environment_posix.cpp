/*
 * Copies argv past its first entry and looks up HOME; unset gives nullopt, set but empty gives an
 * empty string.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace heftscan {

std::vector<std::string> programArguments(int argc, char** argv) {
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::optional<std::string> homeDirectory() {
  if (const char* h = std::getenv("HOME")) return std::string(h);
  return std::nullopt;
}

}  // namespace heftscan
