// framework_bench: the strings, the map, the logging calls and the message accessor factory
// against the peers a user would pick instead, in one run, with the table of their ratios. The
// framework is loaded as the library's start-up would load it before the first case.
#include <vector>

#include "benchreport.h"
#include "core/runtime/crt.h"

int main(int argc, char** argv) {
    core::crt::initialise();
    const std::vector<bench::Comparison> rows = {
        {"copy of a 64-character string", "StringCopy64", "U16StringCopy64", 1.0 / 3,
         "at least 3 times faster"},
        {"copy of a 64-character string, in a process with a second thread",
         "StringCopy64SecondThread", "U16StringCopy64SecondThread", 1.0 / 3,
         "at least 3 times faster"},
        {"10,000-character text by appends of 10 characters", "StringAppend10000/10",
         "U16StringAppend10000/10", 1.0, "no slower"},
        {"10,000-character text by appends of 1 character", "StringAppend10000/1",
         "U16StringAppend10000/1", 1.0, "no slower"},
        {"the same appends of 10 characters into a string with room for the whole text",
         "StringAppend10000WithRoom/10", "U16StringAppend10000WithRoom/10", 1.0, "no slower"},
        {"the same appends of 1 character into a string with room for the whole text",
         "StringAppend10000WithRoom/1", "U16StringAppend10000WithRoom/1", 1.0, "no slower"},
        {"yardstick: the same appends of 1 character through a length in the header, with only "
         "the room checked",
         "HeaderLengthAppend10000WithRoom/1", "U16StringAppend10000WithRoom/1", 1.0,
         "reference: what the layout costs", true},
        {"our appends of 1 character with room against that yardstick",
         "StringAppend10000WithRoom/1", "HeaderLengthAppend10000WithRoom/1", 1.0,
         "reference: what our checks cost", true},
        {"format of \"MSG %d.%d %d\"", "StringFormat", "Swprintf", 1.0,
         "no slower than swprintf"},
        {"format of \"MSG %d.%d %d\"", "StringFormat", "FmtFormatTo", 2.0,
         "within 2 times of {fmt} (wide)"},
        {"format of \"MSG %d.%d %d\"", "StringFormat", "FmtFormatToNarrow", 2.0,
         "within 2 times of {fmt} (8-bit)"},
        {"replaceAll of \".exe\" in a 260-character path", "StringReplaceAll",
         "U16StringReplaceLoop", 1.0, "no slower"},
        {"map find, 1,000 string keys", "MapFind/1000", "StdMapFind/1000", 1.25,
         "within 1.25 times"},
        {"map find, 65,536 string keys", "MapFind/65536", "StdMapFind/65536", 1.25,
         "within 1.25 times"},
        {"map insert, 1,000 string keys (a whole map, a new order each time)", "MapInsert/1000",
         "StdMapInsert/1000", 1.25, "within 1.25 times"},
        {"map insert, 65,536 string keys (a whole map, a new order each time)", "MapInsert/65536",
         "StdMapInsert/65536", 1.25, "within 1.25 times"},
        {"a disabled log call (time; instructions: insncount)", "LogDisabled", nullptr, 5.0,
         "a few ns, no allocation"},
        {"enabled record with two integers, null debugger sink", "LogRecordTwoIntegers",
         "SpdlogRecordTwoIntegers", 1.0, "more records per second"},
        {"createAccessorFor over all seventeen kinds", "FactoryCreateAccessor",
         "AllocateCopyFree", 3.0, "within 3 times"},
    };
    const int missed =
        bench::runAndCompare(argc, argv, "framework against its peers", rows, 5);
    core::crt::terminate();
    return missed == 0 ? 0 : 2;
}
