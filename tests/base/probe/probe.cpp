/*
 * Runs the mode named by args[0], which must exist, and hands back an exit code that the
 * platform's main returns.
 */
#include "tests/base/probe/probe.hpp"

#include <cstdio>

#include "base/platform.hpp"
#include "base/process.hpp"

namespace {

using orvelo::base::executablePath;
using orvelo::base::Launch;

}  // namespace

int sharedMode(const std::vector<std::string>& args) {
  const std::string& mode = args[0];
  if (mode == "cat") {
    // A line longer than 4095 bytes is answered in several pieces, each with its own "got".
    char line[4096];
    while (std::fgets(line, sizeof line, stdin)) say(std::string("got ") + line);
    return 5;
  }
  if (mode == "parent") {
    Launch linger{executablePath(), {"linger"}};
    linger.tiedToUs = true;
    linger.ownOutput = true;
    auto [child, err] = orvelo::base::start(linger);
    if (err) {
      std::fprintf(stderr, "%s\n", err.message().c_str());
      return 1;
    }
    // End of input is the signal to stop; if this process is killed first, only the tie ends the
    // child.
    while (std::fgetc(stdin) != EOF) {
    }
    child.kill();
    return 0;
  }
  if (mode == "linger") {
    say("ready\n");
    lingerForever();
  }
  if (mode == "instead" && args.size() > 1) {
    Launch in{executablePath(), {args.begin() + 1, args.end()}};
    // Going on after runInPlace means it failed, so its error is printed.
    std::fprintf(stderr, "%s\n", orvelo::base::runInPlace(in).message().c_str());
    return 1;
  }
  return -1;
}
