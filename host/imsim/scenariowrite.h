// A scenario as the TOML text that the scenario reader takes back: [[step]] tables with their
// sends as [[step.send]] tables, then [[expect]] tables, each key only where it differs from its
// default. Reading the text back gives the same scenario.
#pragma once

#include <string>

#include "scenario.h"

namespace imsim {

// comment: lines put at the top, each after "# ".
std::string writeScenario(const Scenario& scenario, const std::string& comment);

}  // namespace imsim
