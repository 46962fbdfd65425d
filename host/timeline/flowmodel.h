// What a timeline shows: the events of one run on one time axis, in lanes. The library's
// records, the bus messages between the parties, the prompts as spans with their waveforms, the
// flow's phases and where it ended. The programs fill it in (tovrel-install from what it saw
// during its run, evmspy from a capture); the page and trace writers only draw it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace timeline {

// Microseconds since the axis's origin.
typedef long long Micros;

// A debugger-output line of the library, with the level its text shows.
enum class Level { trace, info, error, assertion };

struct Record {
    Micros at = 0;
    Level level = Level::info;
    std::string text;
};

// The part a bus message plays in the flow's exchange with the interaction manager.
enum class Exchange { none, request, answer, release };
// What became of a message: decoded, refused by the framework, or shorter than its kind reads.
enum class Verdict { decoded, refused, malformed };

struct BusMark {
    Micros at = 0;
    std::string kind;         // "VrResourceControl", "VRSessionStatus", "refused", ...
    std::string text;         // the decoded text form, or the reason of a refusal
    std::string source;       // "4.1"; empty when the message holds no addresses
    std::string destination;  // "7.9"
    bool hasEventId = false;
    uint32_t eventId = 0;
    size_t bytes = 0;
    Verdict verdict = Verdict::decoded;
    Exchange exchange = Exchange::none;
    // For an answer: whether it grants the resource (drawn in the grant's colour).
    bool granted = false;
};

// A row of the bus lane: one party, by its address ("4.1") and what it is.
struct Party {
    std::string address;
    std::string name;  // "the library", "the interaction manager"; may be empty
};

struct Prompt {
    Micros start = 0;
    Micros duration = 0;
    std::string unitPath;  // \UserData\Tovrel\ENU_99054.wav
    std::string hostPath;
    std::string sink;      // "capture", "null", "alsa"; empty when nothing played
    std::string copyPath;  // the capture copy, if any
    bool played = false;
    std::string whyNotPlayed;
    // The waveform: the lowest and highest sample of each column, in [-1, 1], as pairs.
    std::vector<float> envelope;
};

struct Phase {
    Micros start = 0;
    Micros end = 0;
    std::string id;      // "pause", "wait", "playback", "release": the colour and the trace name
    std::string name;    // "pause before the request"
    std::string detail;  // "2.000 s of 2 s", "at most 30 s, 3 reads failed"
    bool failed = false;
    // Moments inside the phase worth a mark (the failed reads of the wait), with their name.
    std::vector<Micros> marks;
    std::string markName;
    // A bound of the phase from its start ("at most 30 s"): drawn where it falls on the axis.
    Micros bound = 0;
};

// Where and why the flow ended, in words.
struct Ending {
    bool present = false;
    bool good = false;
    Micros at = 0;
    std::string phase;  // the phase it ended in, empty when none
    std::string text;   // "the interaction manager refused the VR bus (result 1): ..."
};

struct Figure {
    std::string name;
    std::string value;
};

struct FlowModel {
    std::string title;     // the page's heading
    std::string axisText;  // what the axis runs from and to ("from the library's load ...")
    Micros length = 0;     // the axis's length
    std::vector<Figure> figures;
    // Which lanes the page has; a capture has the bus lane alone.
    bool recordLane = true;
    bool busLane = true;
    bool audioLane = true;
    bool phaseLane = true;
    std::vector<Record> records;
    std::vector<Party> parties;  // the bus lane's rows, top to bottom
    std::vector<BusMark> marks;  // in time order
    std::vector<Prompt> prompts;
    std::vector<Phase> phases;
    Ending ending;
};

// "2.081 s" (to the millisecond, for labels) and "2.081345 s" (whole, for details).
std::string secondsText(Micros at);
std::string preciseSecondsText(Micros at);
const char* levelName(Level level);
const char* exchangeName(Exchange exchange);
// The mark's kind as the page and the trace name it: "request", "answer", "release",
// "refused", "malformed" or "message".
const char* markKindName(const BusMark& mark);
// What a page drawn by density still shows one by one: error records and assertion reports;
// refused and malformed messages and the exchange's.
bool isNotable(const Record& record);
bool isNotable(const BusMark& mark);
// Adds a row for each address that the marks name and no row has yet, in the order they first
// appear; past kMaxParties rows the rest share one last row, "others".
const size_t kMaxParties = 8;
void addPartiesOfMarks(FlowModel* model);
// The row of an address: its party's, else the "others" row, else -1.
int partyRow(const FlowModel& model, const std::string& address);
// The row a mark stands on: its source's, else its destination's, else the last row; -1 when
// the model has no row.
int markRow(const FlowModel& model, const BusMark& mark);

}  // namespace timeline
