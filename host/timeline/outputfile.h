// The page and the trace as files: written whole or not at all (a new file renamed into place,
// so that an interrupted run leaves no half page behind), and checked before the run that makes
// them, so that a path that cannot be written is said before a flow has run for nothing.
#pragma once

#include <string>

namespace timeline {

// Whether path can be written: its folder exists and is writable and path is no folder. False
// with "cannot write PATH: REASON" in *error.
bool canWrite(const std::string& path, std::string* error);
// Writes the bytes as path (a link at path is replaced, never followed). False with
// "cannot write PATH: REASON" in *error.
bool writeOutputFile(const std::string& path, const std::string& bytes, std::string* error);

}  // namespace timeline
