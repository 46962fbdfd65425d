#include "scenario.h"

namespace imsim {

bool Outgoing::operator==(const Outgoing& other) const {
    return form == other.form && kind == other.kind && fields == other.fields &&
           (form != Form::malformed || malformation == other.malformation) &&
           bytes == other.bytes && toSet == other.toSet && (!toSet || to == other.to) &&
           count == other.count && afterSet == other.afterSet &&
           (!afterSet || afterMs == other.afterMs);
}

bool Reply::operator==(const Reply& other) const {
    if (form != other.form) return false;
    if (form == Form::result) return result == other.result;
    if (form == Form::message) return message == other.message;
    return true;
}

bool Step::operator==(const Step& other) const {
    return on == other.on && reply == other.reply && afterMs == other.afterMs &&
           always == other.always && (always || repeat == other.repeat) && sends == other.sends &&
           then == other.then;
}

bool Expectation::operator==(const Expectation& other) const {
    return message == other.message && withinMs == other.withinMs && afterStep == other.afterStep &&
           fields == other.fields && fromSet == other.fromSet && (!fromSet || from == other.from);
}

Scenario scenarioOfFlags(const AnswerFlags& flags) {
    Step answer;
    answer.origin = flags.noAnswer ? "--no-answer" : "the answer flags";
    answer.on.kind = Trigger::Kind::request;
    answer.afterMs = flags.delayMs;
    answer.always = !flags.once;
    if (!flags.noAnswer) {
        answer.reply.form = Reply::Form::result;
        answer.reply.result = flags.result;
    }
    if (flags.noise) {
        Outgoing noise;
        noise.form = Outgoing::Form::noise;
        noise.count = flags.noise;
        answer.sends.push_back(noise);
    }
    if (flags.malformed) {
        Outgoing malformed;
        malformed.form = Outgoing::Form::malformed;
        malformed.malformation = Malformation::inTurn;
        malformed.count = flags.malformed;
        answer.sends.push_back(malformed);
    }
    Scenario scenario;
    if (flags.once && flags.noAnswer) answer.then = Step::Then::exit;
    scenario.steps.push_back(answer);
    if (flags.once && !flags.noAnswer) {
        Step release;
        release.origin = "--once";
        release.on.kind = Trigger::Kind::release;
        release.then = Step::Then::exit;
        scenario.steps.push_back(release);
    }
    return scenario;
}

std::string addressText(uint32_t address) {
    return std::to_string(address >> 16) + "." + std::to_string(address & 0xFFFF);
}

std::string triggerWord(const Trigger& trigger) {
    switch (trigger.kind) {
    case Trigger::Kind::start: return "start";
    case Trigger::Kind::request: return "request";
    case Trigger::Kind::release: return "release";
    case Trigger::Kind::message: break;
    }
    return trigger.messageKind ? trigger.messageKind->name : "?";
}

const char* malformationWord(Malformation malformation) {
    switch (malformation) {
    case Malformation::wrongMagic: return "wrong-magic";
    case Malformation::tooShort: return "too-short";
    case Malformation::addressingBlock: return "addressing-block";
    case Malformation::headerSize: return "header-size";
    case Malformation::inTurn: return "in-turn";
    }
    return nullptr;
}

}  // namespace imsim
