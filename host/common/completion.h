// Shell completion of a host program's options, made from the same option table that its
// command line is parsed with, so that the two cannot drift apart.
#pragma once

#include <string>
#include <vector>

#include "common/cli.h"

namespace cli {

// A bash completion script for the program: its long options (those that take a value with a
// trailing '=', completed without a space), its short options, --help, -h and --version. A word
// that is no option, and an option's value, are completed as file names.
std::string bashCompletion(const char* programName, const std::vector<Option>& options);

}  // namespace cli
