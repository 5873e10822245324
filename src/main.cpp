/*
 * Passes the program's arguments and the real environment to runHeftscan, whose result becomes the
 * exit status.
 */
#include <string>
#include <vector>

#include "cli/run.h"
#include "platform/environment.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = heftscan::programArguments(argc, argv);
  heftscan::RunEnv env = heftscan::realRunEnv();
  return heftscan::runHeftscan(args, env);
}
