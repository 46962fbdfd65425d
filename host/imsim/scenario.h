// A scenario of imsim: the steps that it takes in order (what it waits for, what it answers and
// sends, and when) and the expectations that it checks against what arrives. Read from a TOML
// file (scenarioparse.h), made from imsim's answer flags (one step that applies to every
// request), or from a capture (scenariocapture.h), and written back as TOML (scenariowrite.h).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "messagekinds.h"

namespace imsim {

// Where in the scenario file a step or an expectation begins (1-based; 0 when not from a file).
struct Position {
    int line = 0;
    int column = 0;
};

// What a step waits for, or what an expectation looks for.
struct Trigger {
    enum class Kind {
        start,    // imsim is ready (the first step only)
        request,  // a VR resource request (VrResourceControl 77247)
        release,  // a VR resource release (VrResourceControl 77248)
        message,  // any message of `kind`
    };
    Kind kind = Kind::request;
    const KindSpec* messageKind = nullptr;  // for message

    bool operator==(const Trigger& other) const {
        return kind == other.kind && messageKind == other.messageKind;
    }
};

// The malformed messages that imsim knows how to send.
enum class Malformation {
    wrongMagic,       // "wrong-magic": the magic word's last byte inverted
    tooShort,         // "too-short": the payload ends one byte before what its class reads
    addressingBlock,  // "addressing-block": a frame that ends inside its addressing block
    headerSize,       // "header-size": a header size the bus refuses (the message never goes out)
    inTurn,           // "in-turn": the four above in this order, as --malformed sends them
};

// One entry of a step's `send`: count messages at after_ms from the step's trigger.
struct Outgoing {
    enum class Form {
        kind,       // a message of `kind` with `fields`
        noise,      // other valid messages as --noise sends them (session status, device ready)
        malformed,  // a malformed message (of `kind`, when given)
        bytes,      // a message exactly as recorded
    };
    Form form = Form::kind;
    const KindSpec* kind = nullptr;
    FieldValues fields;
    Malformation malformation = Malformation::wrongMagic;
    std::vector<uint8_t> bytes;
    bool toSet = false;  // else: the trigger's sender (4.1 for a start step)
    uint32_t to = 0;
    unsigned long count = 1;
    bool afterSet = false;  // else: the step's after_ms
    unsigned long afterMs = 0;

    bool operator==(const Outgoing& other) const;
};

// What a step answers to the trigger's sender, after the step's after_ms.
struct Reply {
    enum class Form {
        none,     // no answer
        result,   // a VR resource result with `result` and the trigger's activity
        message,  // a message of `message.kind` with `message.fields`
    };
    Form form = Form::none;
    uint32_t result = 0;
    Outgoing message;

    bool operator==(const Reply& other) const;
};

struct Step {
    enum class Then { nothing, close, exit };

    Position at;
    // How the step's own lines name it: "step 2", or the flag it came from ("--no-answer").
    std::string origin;
    Trigger on;
    Reply reply;
    unsigned long afterMs = 0;
    bool always = false;  // applies to every trigger, never done
    unsigned long repeat = 1;
    std::vector<Outgoing> sends;
    Then then = Then::nothing;

    bool operator==(const Step& other) const;
};

struct Expectation {
    Position at;
    Trigger message;  // never start
    unsigned long withinMs = 0;
    // 0: the bound counts from imsim's start; N: from the moment step N was done.
    unsigned afterStep = 0;
    FieldValues fields;  // only the fields that must have these values
    bool fromSet = false;
    uint32_t from = 0;

    bool operator==(const Expectation& other) const;
};

struct Scenario {
    std::vector<Step> steps;
    std::vector<Expectation> expectations;

    // Same steps and expectations; where they stand in a file and how they are named is not
    // compared.
    bool operator==(const Scenario& other) const {
        return steps == other.steps && expectations == other.expectations;
    }
};

// The largest numbers a scenario takes: milliseconds (an hour, as --delay), counts and repeats.
const unsigned long kMaxScenarioMs = 3600000;
const unsigned long kMaxScenarioCount = 1000000;
const uint32_t kLibraryAddress = 0x40001;
const uint32_t kPeerAddress = 0x70009;
const uint32_t kGrantResult = 76247;
// What "refuse" answers when the step gives no result.
const uint32_t kDefaultRefusal = 1;
const uint32_t kRequestControl = 77247;
const uint32_t kReleaseControl = 77248;

// The answer flags of imsim as one scenario: a step that answers every request (the result, the
// delay, the noise and malformed messages before the answer, or no answer), and with --once a
// second one that ends imsim at the release (or ends it at the request when nothing answers).
struct AnswerFlags {
    uint32_t result = kGrantResult;
    unsigned long delayMs = 0;
    unsigned long noise = 0;
    unsigned long malformed = 0;
    bool noAnswer = false;
    bool once = false;
};
Scenario scenarioOfFlags(const AnswerFlags& flags);

// "4.1" for 0x40001.
std::string addressText(uint32_t address);
// The words a scenario uses for a trigger: "request", "release", "start" or the kind's name.
std::string triggerWord(const Trigger& trigger);
// The scenario words of the malformations ("wrong-magic", ...); nullptr past the last.
const char* malformationWord(Malformation malformation);

}  // namespace imsim
