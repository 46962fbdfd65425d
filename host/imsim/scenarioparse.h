// Reading a scenario from its TOML text. Every fault of a file, a TOML syntax error or one of the
// scenario's own (an unknown key or kind, a wrong type, a number out of range, a field its kind
// does not have), is reported as the first one found, with the line and column where it is.
//
// The file: [[step]] tables, taken in order, and [[expect]] tables.
//   [[step]]  on = "request" | "release" | "start" | a kind's name | a payload identifier
//             reply = "grant" | "refuse" | "none" | { kind = ..., fields ... }
//             result = N (the answer's result), after_ms = N (before the reply),
//             repeat = N | "always", then = "close" | "exit",
//             send = [ { kind = ..., fields ... } | { noise = N } | { malformed = WORD }
//                      | { bytes = "hex" }, each with count, after_ms, to = "G.P" ]
//   [[expect]] message = "request" | "release" | a kind's name | a payload identifier,
//             within_ms = N, after_step = N, from = "G.P", fields ...
#pragma once

#include <string>

#include "scenario.h"

namespace imsim {

struct ScenarioError {
    int line = 0;
    int column = 0;
    std::string reason;
};

// The largest scenario file read.
const size_t kMaxScenarioFileBytes = 1 << 20;

// Parses the text of the file called name. False with the first fault in *error.
bool parseScenario(const std::string& text, const std::string& name, Scenario* scenario,
                   ScenarioError* error);

}  // namespace imsim
