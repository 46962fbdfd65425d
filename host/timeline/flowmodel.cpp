/*
 * Turns the timeline's data into label texts and bus rows. Times and enum values become words, and
 * addresses become indices into the model's parties. The rows have to be filled by
 * addPartiesOfMarks before partyRow and markRow look marks up, since the indices they give are
 * positions in that list.
 */
#include "flowmodel.h"

#include <stdio.h>

namespace timeline {

namespace {

const char kOthers[] = "*";
// The row of the messages that hold no addresses (outside the framework range, or too short).
const char kNoAddress[] = "-";

std::string seconds(Micros at, bool whole) {
    const char* sign = at < 0 ? "-" : "";
    // The negation is done in unsigned arithmetic, where even the lowest long long has a
    // magnitude.
    const unsigned long long magnitude =
        at < 0 ? 0ull - static_cast<unsigned long long>(at) : static_cast<unsigned long long>(at);
    char text[48];
    // Digits below the millisecond show only when there are any: 2081000 stays "2.081 s", 2081345
    // becomes "2.081345 s". The short form cuts and does not round, so 2081999 gives "2.081 s".
    if (whole && magnitude % 1000 != 0) {
        snprintf(text, sizeof text, "%s%llu.%06llu s", sign, magnitude / 1000000,
                 magnitude % 1000000);
    } else {
        snprintf(text, sizeof text, "%s%llu.%03llu s", sign, magnitude / 1000000,
                 magnitude % 1000000 / 1000);
    }
    return text;
}

}  // namespace

std::string secondsText(Micros at) { return seconds(at, false); }

std::string preciseSecondsText(Micros at) { return seconds(at, true); }

const char* levelName(Level level) {
    switch (level) {
    case Level::trace: return "trace";
    case Level::info: return "info";
    case Level::error: return "error";
    case Level::assertion: return "assertion";
    }
    return "info";
}

const char* exchangeName(Exchange exchange) {
    switch (exchange) {
    case Exchange::none: return "";
    case Exchange::request: return "request";
    case Exchange::answer: return "answer";
    case Exchange::release: return "release";
    }
    return "";
}

// The verdict goes before the exchange, so a refused request is named "refused", not "request".
const char* markKindName(const BusMark& mark) {
    if (mark.verdict == Verdict::refused) return "refused";
    if (mark.verdict == Verdict::malformed) return "malformed";
    if (mark.exchange != Exchange::none) return exchangeName(mark.exchange);
    return "message";
}

bool isNotable(const Record& record) {
    return record.level == Level::error || record.level == Level::assertion;
}

bool isNotable(const BusMark& mark) {
    return mark.verdict != Verdict::decoded || mark.exchange != Exchange::none;
}

void addPartiesOfMarks(FlowModel* model) {
    const auto add = [model](const std::string& address, const char* name) {
        if (partyRow(*model, address) >= 0) return;
        // One row is held back for the others: with kMaxParties at 8, addresses fill seven rows
        // and the next new one adds "*". From then on partyRow finds a row for each further
        // address and the first line returns.
        if (model->parties.size() + 1 < kMaxParties) {
            model->parties.push_back(Party{address, name});
        } else if (partyRow(*model, kOthers) < 0) {
            model->parties.push_back(Party{kOthers, "others"});
        }
    };
    for (const BusMark& mark : model->marks) {
        if (mark.source.empty() && mark.destination.empty()) add(kNoAddress, "no addresses");
        if (!mark.source.empty()) add(mark.source, "");
        if (!mark.destination.empty()) add(mark.destination, "");
    }
}

int partyRow(const FlowModel& model, const std::string& address) {
    int others = -1;
    for (size_t i = 0; i < model.parties.size(); ++i) {
        if (model.parties[i].address == address) return static_cast<int>(i);
        if (model.parties[i].address == kOthers) others = static_cast<int>(i);
    }
    // An empty address does not fall back to the others row, which lets markRow go on to the
    // destination.
    return address.empty() ? -1 : others;
}

int markRow(const FlowModel& model, const BusMark& mark) {
    if (mark.source.empty() && mark.destination.empty()) {
        const int row = partyRow(model, kNoAddress);
        if (row >= 0) return row;
    }
    int row = partyRow(model, mark.source);
    if (row < 0) row = partyRow(model, mark.destination);
    // Without parties this gives 0 - 1, the -1 that callers take as no row.
    if (row < 0) row = static_cast<int>(model.parties.size()) - 1;
    return row;
}

}  // namespace timeline
