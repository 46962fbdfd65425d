// Lines over a descriptor (a pipe to or from another process), each read within a bound.
#pragma once

#include <string>

namespace evmdtest {

// Reads one line (without its end) within the time; false at the end of input or on time out.
bool readLine(int fd, std::string* line, int timeoutMs);
void writeLine(int fd, const std::string& line);

}  // namespace evmdtest
