// Programs run to their end from a test, with what they wrote to standard output and error;
// their start-up time; and a copy of a program for another user to run.
#pragma once

#include <string>
#include <vector>

namespace evmdtest {

struct ProgramRun {
    int exitCode = -1;  // -1: did not end in time (killed)
    std::string out;
    std::string err;
};
// Runs a program to its end with extra environment entries ("NAME=value"; "NAME=" removes).
ProgramRun runProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      int timeoutMs);
// What the program takes to start and end at all (its --version), in ms: a bound on how soon a
// program answers allows for it, as a sanitizer's or an emulator's start-up is slow.
long long startUpMs(const std::string& program);

// Another user may not enter the checkout (a clone in root's home is 0700): a program that runs
// as that user is a copy in folder (named name), with the platform library beside it. The
// copy's path, or "" when it cannot be made; a script (the emulator's wrapper of a cross build)
// is returned as it is.
std::string programCopyIn(const std::string& folder, const std::string& program,
                          const std::string& name);

}  // namespace evmdtest
