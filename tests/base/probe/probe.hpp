// The probe's modes that read alike on every platform (probe.cpp), and what they ask of each
// platform's twin (probe_posix.cpp, probe_windows.cpp).
#pragma once

#include <string>
#include <vector>

// Runs the mode `args` names (the probe's arguments after its own name, in UTF-8):
//   probe cat            answers "got LINE" to each line of its input as it comes; exits with 5
//   probe parent         starts `probe linger` tied to itself, writing to its own output, then
//                        reads its input to the end
//   probe linger         says "ready", then waits until something ends it
//   probe instead ARG... runs `probe ARG...` in its own place
// -1 when the mode is none of these.
int sharedMode(const std::vector<std::string>& args);

// Writes `text` to standard output as it is, at once.
void say(const std::string& text);
// Never returns: waits until something ends this process.
[[noreturn]] void lingerForever();
