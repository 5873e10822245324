#include <string>
#include <vector>

#include "cli/run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  heftscan::RunEnv env = heftscan::realRunEnv();
  return heftscan::runHeftscan(args, env);
}
