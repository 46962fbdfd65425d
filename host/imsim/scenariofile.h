// A scenario file read for imsim --scenario: the text read whole, then parsed; a fault is the one
// line to print, "FILE:LINE:COLUMN: reason" for the scenario's own faults.
#pragma once

#include <string>

#include "scenario.h"

namespace imsim {

// 0 with the scenario; cli::kExitDataError for a fault in the file, cli::kExitNoInput when it
// cannot be read, with the line to print in *failure.
int loadScenarioFile(const std::string& path, Scenario* scenario, std::string* failure);

}  // namespace imsim
