#include "recordlevel.h"

namespace {

using timeline::Level;

struct Text {
    const char* part;  // found anywhere in the record
    Level level;
};

// The setup library's records whose level their wording does not tell, and those that would
// be told wrong: the first match decides.
const Text kOwnRecords[] = {
    // Install_Exit's and the entry routine's records are progress, entering or not.
    {"TovrelCab:: ", Level::info},
    {"TovrelHelper:: getLocalizedTtsPromptText: localized TTS prompt does not exists!",
     Level::error},
    // Logged as progress although it says that the route failed; the error follows it.
    {"TovrelHelper:: connectWaveRoute() - ConfigureWaveRoute Failed to connect", Level::info},
    {"TovrelHelper:: playWavFile: entering - BEGIN playing file: ", Level::trace},
    {"TovrelHelper:: notifyUser: invalid localized prompt file!", Level::error},
};

const char* const kAssertionReports[] = {"CORE_ASSERT COND '", "CORE_INTERNAL_ASSERT COND '"};
const char* const kTraceWords[] = {": entering", ": leaving", "entering...", "leaving..."};
const char* const kErrorWords[] = {"failed",    "Failed",    "INVALID",   "invalid",   "mis-match",
                                   "too large", "giving up", "could not", "isInvalid", "cannot"};

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

timeline::Level recordLevelOf(const std::string& record) {
    for (const char* report : kAssertionReports)
        if (contains(record, report)) return Level::assertion;
    for (const Text& own : kOwnRecords)
        if (contains(record, own.part)) return own.level;
    for (const char* word : kErrorWords)
        if (contains(record, word)) return Level::error;
    for (const char* word : kTraceWords)
        if (contains(record, word)) return Level::trace;
    return Level::info;
}
