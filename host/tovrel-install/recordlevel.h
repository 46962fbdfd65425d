// The level of one of the library's debugger-output lines. With the built-in defaults a record
// carries no prefix, so the level is told from the text: the setup library's own records by
// their texts, anything else (the framework's records, assertion reports, call-stack dumps) by
// the habits of its texts: entering and leaving at the trace level, failures at the error level.
#pragma once

#include <string>

#include "timeline/flowmodel.h"

timeline::Level recordLevelOf(const std::string& record);
