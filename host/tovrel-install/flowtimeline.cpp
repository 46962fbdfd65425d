/*
 * Turns one observed run into the model of a timeline: records, bus messages, prompts, phases, an
 * ending and a few figures. The Builder first fixes the origin of the axis, against which it
 * converts each tick to microseconds. It then finds the flow's steps by searching the records for
 * marker texts, each search starting from the record of the step before, and adds what the
 * playback, route and bus observations say. The exit status decides how the ending is told. The
 * parts are built in order, since later ones read what earlier ones put into the model.
 */
#include "flowtimeline.h"

#include <stdio.h>

#include <algorithm>

#include "common/cli.h"
#include "common/hosttext.h"
#include "common/stopsignals.h"
#include "interruption.h"
#include "options.h"
#include "platform/host.h"
#include "recordlevel.h"
#include "summary.h"
#include "timeline/waveform.h"
#include "tovrel/busidentity.h"
#include "tovrel/notifyuserbounds.h"

namespace {

using timeline::Micros;

// The library's records that mark the steps of its flow.
const char kAttach[] = "TovrelCab:: DllMain DLL_PROCESS_ATTACH...";
const char kDetach[] = "TovrelCab:: DllMain DLL_PROCESS_DETACH...";
const char kEntering[] = "TovrelHelper:: notifyUser: entering...";
const char kLeaving[] = "TovrelHelper:: notifyUser: leaving...";
const char kRequestSent[] = "TovrelHelper:: notifyUser: VrResourceControlMessage accessor send!";
const char kPublishFailed[] = "TovrelHelper:: notifyUser: writing to Publisher queue failed!";
const char kFailedRead[] = "TovrelHelper:: notifyUser: call to readNextMessage failed!";
const char kAnswerRead[] = "TovrelHelper:: notifyUser: recieved VrResourceResultMessageAccessor";
// This is also the tail of the next marker, so a search for it finds either way of giving up; the
// longer one picks out the run of failed reads.
const char kGivingUp[] = "giving up!";
const char kReadsFailed[] = "reads in a row failed, giving up!";
const char kAcquired[] = "TovrelHelper:: notifyUser: VR bus acquired successfully!";
const char kRefused[] = "TovrelHelper:: notifyUser: acquiring the VR bus failed!";
const char kBeginPlaying[] = "TovrelHelper:: playWavFile: entering - BEGIN playing file: ";
const char kPlayLeaving[] = "TovrelHelper:: playWavFile: leaving...!";
const char kReleaseSent[] = "TovrelHelper:: notifyUser: VR bus release request send successfully";
// Stands for "no such record". Being the largest size_t, it cannot be a real index, and find
// accepts it as a start and then finds nothing.
const size_t kNone = static_cast<size_t>(-1);

// Holds the run by reference, so the run must outlive it, and adds to a single model, so build is
// to be called once per object.
class Builder {
public:
    explicit Builder(const ObservedRun& run) : m_run(run) {}

    // The order matters: origin sets what at() subtracts, prompts fills the list that phases
    // counts, and ending looks up its phase among those that phases made.
    timeline::FlowModel build() {
        origin();
        m_model.title = "tovrel-install: the post-update flow";
        for (const ObservedRun::Line& line : m_run.records)
            m_model.records.push_back(
                timeline::Record{at(line.tick), recordLevelOf(line.text), line.text});
        // The installer's observer reads the bus on a connection of its own, so it may take the
        // answer in after the library already acted on it: the answer stands no later than the
        // library's record of reading it.
        const size_t answerRead = find(kAnswerRead);
        for (const ObservedRun::Message& message : m_run.messages) {
            // Works on a copy, since the run is const; only the time changes. An answer observed
            // at 2.350 s whose reading the library logged at 2.340 s is placed at 2.340 s.
            timeline::BusMark mark = message.mark;
            mark.at = at(message.tick);
            if (mark.exchange == timeline::Exchange::answer && answerRead != kNone)
                mark.at = std::min(mark.at, recordAt(answerRead));
            m_model.marks.push_back(mark);
        }
        m_model.parties = {
            timeline::Party{partyAddress(TovrelHelper::ADDRESS_TOVREL), "the library"},
            timeline::Party{partyAddress(TovrelHelper::ADDRESS_INTERACTION_MANAGER),
                            "the interaction manager"}};
        timeline::addPartiesOfMarks(&m_model);
        prompts();
        phases();
        ending();
        figures();
        return m_model;
    }

private:
    // The high and low 16 bits as decimal numbers: 0x00010002 becomes "1.2".
    static std::string partyAddress(DWORD address) {
        return std::to_string(address >> 16) + "." + std::to_string(address & 0xFFFF);
    }

    // The ticks are the platform clock's milliseconds; differences hold across its wrap.
    Micros at(DWORD tick) const {
        // The unsigned difference is read as signed, so ticks before the origin come out negative.
        // With the origin at 0xFFFFFFF0, tick 0x10 gives 0x20, that is 32 ms or 32000
        // microseconds. This holds for distances below 2^31 ms, about 24 days.
        return static_cast<Micros>(static_cast<int32_t>(tick - m_originTick)) * 1000;
    }

    size_t find(const char* text, size_t from = 0) const {
        for (size_t i = from == kNone ? m_run.records.size() : from; i < m_run.records.size(); ++i)
            if (m_run.records[i].text.find(text) != std::string::npos) return i;
        return kNone;
    }
    size_t after(size_t index) const { return index == kNone ? kNone : index + 1; }
    // The index must be that of a real record: kNone is not tested here, so callers check it
    // first.
    Micros recordAt(size_t index) const { return at(m_run.records[index].tick); }
    // The first of the records (by index) that exists.
    size_t firstOf(std::initializer_list<size_t> indices) const {
        size_t first = kNone;
        for (size_t index : indices)
            if (index != kNone && (first == kNone || index < first)) first = index;
        return first;
    }

    // The axis runs from the library's load (its entry routine's record) to its unload, and
    // stretches over anything seen outside them.
    void origin() {
        std::vector<DWORD> ticks;
        for (const ObservedRun::Line& line : m_run.records) ticks.push_back(line.tick);
        for (const ObservedRun::Message& message : m_run.messages) ticks.push_back(message.tick);
        for (const platform::SoundPlay& play : m_run.plays) ticks.push_back(play.startTick);
        const size_t attach = find(kAttach);
        m_loaded = attach != kNone;
        // Without the load record the first tick collected serves, and with nothing observed the
        // run's end, so that the axis has an origin in each case.
        m_originTick = attach != kNone ? m_run.records[attach].tick
                       : ticks.empty() ? m_run.endTick
                                       : ticks.front();
        // Moves the origin back to the earliest thing seen, so no time on the axis is negative.
        // With the load at tick 5000 and a message at 4990, the origin is 4990 and the load stands
        // at 10 ms.
        for (DWORD tick : ticks)
            if (static_cast<int32_t>(tick - m_originTick) < 0) m_originTick = tick;
        const size_t detach = find(kDetach);
        Micros end = detach != kNone ? recordAt(detach) : 0;
        for (DWORD tick : ticks) end = std::max(end, at(tick));
        // A play reaches to its start plus its length, which may lie past the last record: a start
        // at 1200 ms with a length of 2500 ms needs an axis of at least 3700 ms.
        for (const platform::SoundPlay& play : m_run.plays)
            end = std::max(end, at(play.startTick) + Micros(play.durationMs) * 1000);
        // The ending of an interrupted run stands at the signal's tick, so the axis has to reach
        // it even when no record follows.
        if (m_run.signal) end = std::max(end, at(m_run.signalTick));
        m_model.length = end;
        if (!m_loaded) {
            m_model.axisText = "The library was not loaded: the run ended before its flow.";
            return;
        }
        m_model.axisText =
            "Times in seconds from the library's load (tick " + std::to_string(m_originTick) +
            " of the installer's clock, GetTickCount) to its unload at " +
            timeline::secondsText(end) +
            ". A record stands where the installer received it, a message where the installer's "
            "observer read it, a prompt where the playback record puts its start and length.";
        if (m_run.signal)
            m_model.axisText +=
                " From the stop signal on, the clock is the platform's virtual "
                "one: each pause of the library's counts its length at once.";
    }

    std::string hostPathOf(const std::string& unitPath) const {
        const std::vector<WCHAR> wide = hostutil::fromUtf8(unitPath);
        std::string host;
        return platform::mapPath(wide.data(), &host) ? host : std::string();
    }

    // Joins three observations of each prompt: the library's records give its path and order, the
    // playback record its true start and length, and the route calls a reason for its not playing.
    void prompts() {
        const unsigned kRouteCallsPerPrompt = 2;  // a reset, then the connect that decides
        const DWORD kRouteConnected = 13;
        size_t nextPlay = 0;
        size_t index = 0;
        for (size_t begin = find(kBeginPlaying); begin != kNone;
             begin = find(kBeginPlaying, begin + 1), ++index) {
            const std::string& line = m_run.records[begin].text;
            timeline::Prompt prompt;
            prompt.unitPath = line.substr(line.find(kBeginPlaying) + sizeof kBeginPlaying - 1);
            if (!prompt.unitPath.empty() && prompt.unitPath.back() == '!')
                prompt.unitPath.pop_back();
            prompt.hostPath = hostPathOf(prompt.unitPath);
            // Searched from the prompt's own start, so the end of an earlier prompt is not taken.
            // If none follows, the end equals the start and an unplayed prompt gets no length.
            const size_t leaving = find(kPlayLeaving, begin);
            prompt.start = recordAt(begin);
            const Micros end = leaving != kNone ? recordAt(leaving) : prompt.start;
            const platform::SoundPlay* play = nullptr;
            // The plays are taken in order, and the cursor moves only when the path matches. If
            // the records name A and B but only B has a play, A gets none and B still finds its
            // own.
            if (nextPlay < m_run.plays.size() && m_run.plays[nextPlay].unitPath == prompt.unitPath)
                play = &m_run.plays[nextPlay++];
            // The index of the second route call of this prompt's pair: 1 for the first prompt, 3
            // for the second.
            const size_t connect = index * kRouteCallsPerPrompt + 1;
            if (play && play->result) {
                prompt.played = true;
                // For a prompt that played, the playback record's times replace those of the log
                // records, which come from when the installer received them.
                prompt.start = at(play->startTick);
                prompt.duration = Micros(play->durationMs) * 1000;
                prompt.sink = play->sink;
                prompt.copyPath = play->copyPath;
                prompt.envelope = timeline::waveformOf(prompt.hostPath);
            } else {
                prompt.duration = end - prompt.start;
                // The route is asked first, so a refused route is given as the reason even where
                // the play has one of its own. Status 0 and kRouteConnected do not count as
                // refusals, and a missing route call leaves the question to the play.
                if (connect < m_run.routes.size() && m_run.routes[connect].status != 0 &&
                    m_run.routes[connect].status != kRouteConnected) {
                    prompt.whyNotPlayed = "the wave route was refused (status " +
                                          std::to_string(m_run.routes[connect].status) + ")";
                } else if (play && !play->whyNotPlayed.empty()) {
                    prompt.whyNotPlayed = play->whyNotPlayed;
                } else if (play) {
                    prompt.whyNotPlayed = "sndPlaySound failed";
                } else {
                    prompt.whyNotPlayed = "the library did not play it";
                }
            }
            m_model.prompts.push_back(prompt);
        }
    }

    // Where a step without an end record stops: at the library's leaving record, else at the stop
    // signal, else at the end of the axis.
    Micros flowEnd(size_t from) const {
        const size_t leaving = find(kLeaving, from);
        if (leaving != kNone) return recordAt(leaving);
        if (m_run.signal) return at(m_run.signalTick);
        return m_model.length;
    }

    // A phase from the record that starts it to the record that ends it (kNone: the flow's end).
    void phase(const char* id, const char* name, size_t startRecord, size_t endRecord, Micros start,
               Micros end, const std::string& detail, bool failed) {
        // Kept in step with m_model.phases, one pair for each phase at the same index;
        // phaseAtSignal relies on this, so phases are to be added only through here.
        m_phaseRecords.push_back({startRecord, endRecord});
        timeline::Phase phase;
        phase.id = id;
        phase.name = name;
        phase.start = start;
        // The two ends may come from different sources, so an end before the start is raised to it
        // and the phase has no negative length.
        phase.end = std::max(start, end);
        phase.detail = detail;
        phase.failed = failed;
        m_model.phases.push_back(phase);
    }

    // Builds up to four phases, each beginning where the one before ended. A step that was not
    // reached ends the list: no request leaves the pause alone, and no grant leaves the pause and
    // the wait.
    void phases() {
        const size_t entering = find(kEntering);
        if (entering == kNone) return;
        const size_t sent = find(kRequestSent, entering);
        const size_t publishFailed = find(kPublishFailed, entering);
        // The earliest of the possible ends counts, because the leaving record also follows a
        // pause that ended well.
        const size_t pauseEnd = firstOf({sent, publishFailed, find(kLeaving, entering)});
        phase("pause", "pause before the request", entering, pauseEnd, recordAt(entering),
              pauseEnd != kNone ? recordAt(pauseEnd) : flowEnd(entering),
              sent != kNone ? "the library pauses " + timeline::secondsText(Micros(2000) * 1000) +
                                  " after subscribing, then publishes its request"
                            : "no request was published",
              sent == kNone);
        if (sent == kNone) return;

        const size_t answered = find(kAnswerRead, sent);
        const size_t gaveUp = find(kGivingUp, sent);
        const size_t waitEnd = firstOf({answered, gaveUp, find(kLeaving, sent)});
        const Micros waitStart = recordAt(sent);
        // Any answer makes this phase a success, a refusal too: the wait itself did its work, and
        // ending tells the refusal.
        phase("wait", "wait for the answer", sent, waitEnd, waitStart,
              waitEnd != kNone ? recordAt(waitEnd) : flowEnd(sent), std::string(),
              answered == kNone);
        // A reference into the vector: the next call of phase may move the elements, so it is not
        // to be used after the playback phase is added.
        timeline::Phase& wait = m_model.phases.back();
        wait.bound = Micros(TovrelHelper::kAnswerTimeoutMs) * 1000;
        wait.markName = "failed read";
        // Only failed reads before the end of the wait are marked; with no end record, all that
        // follow the request are.
        for (size_t i = find(kFailedRead, sent); i != kNone && (waitEnd == kNone || i < waitEnd);
             i = find(kFailedRead, i + 1)) {
            wait.marks.push_back(recordAt(i));
        }
        wait.detail = "at most " + std::to_string(TovrelHelper::kAnswerTimeoutMs / 1000) +
                      " s, or " + std::to_string(TovrelHelper::kMaxFailedReadsInARow) +
                      " failed reads in a row; " + std::to_string(wait.marks.size()) +
                      (wait.marks.size() == 1 ? " read failed" : " reads failed");
        if (answered != kNone)
            wait.detail += "; answered " + timeline::secondsText(recordAt(answered) - waitStart) +
                           " after the request";

        const size_t acquired = find(kAcquired, sent);
        // Without a grant there is neither playback nor release to show, whether the answer was a
        // refusal or did not come.
        if (acquired == kNone) return;
        size_t lastPlayed = kNone;
        // Keeps the last match, so that playback spans all the prompts and the pause between them,
        // not just the first one.
        for (size_t i = find(kPlayLeaving, acquired); i != kNone; i = find(kPlayLeaving, i + 1))
            lastPlayed = i;
        const Micros playbackEnd = lastPlayed != kNone ? recordAt(lastPlayed) : flowEnd(acquired);
        size_t played = 0;
        for (const timeline::Prompt& prompt : m_model.prompts) played += prompt.played;
        // The flow has two prompts, so fewer than two played marks the phase as failed, even if
        // the library tried only one.
        phase("playback", "playback", acquired, lastPlayed, recordAt(acquired), playbackEnd,
              std::to_string(played) + " of " + std::to_string(m_model.prompts.size()) +
                  " prompts played",
              played < 2);

        // The release is searched for from the last prompt's end, or from the grant if no prompt
        // ended. A publish failure found from here on is thus the release's, not the request's.
        const size_t from = lastPlayed != kNone ? lastPlayed : acquired;
        const size_t released = find(kReleaseSent, from);
        const size_t releaseEnd =
            firstOf({released, find(kPublishFailed, from), find(kLeaving, from)});
        std::string detail =
            released != kNone ? "the library sent its release" : "no release was sent";
        // The library's record says that it sent the release, the marks that the observer saw it
        // on the bus. Both are told, since one can be there without the other.
        for (const timeline::BusMark& mark : m_model.marks)
            if (mark.exchange == timeline::Exchange::release)
                detail += "; the bus carried it at " + timeline::secondsText(mark.at);
        phase("release", "release", from, releaseEnd, playbackEnd,
              releaseEnd != kNone ? recordAt(releaseEnd) : flowEnd(from), detail,
              released == kNone);
    }

    // The first answer on the bus, or null. The pointer goes into m_model.marks, so it holds only
    // once build has filled that list.
    const timeline::BusMark* answer() const {
        for (const timeline::BusMark& mark : m_model.marks)
            if (mark.exchange == timeline::Exchange::answer) return &mark;
        return nullptr;
    }
    // "result 76247" from the answer's text form.
    static std::string resultOf(const timeline::BusMark& answer) {
        const char kField[] = "vrResourceResult: ";
        const size_t field = answer.text.find(kField);
        if (field == std::string::npos) return answer.text;
        const size_t from = field + sizeof kField - 1;
        // Takes the value up to the next comma: "vrResourceResult: 76247, ..." gives "result
        // 76247". Without a comma the count is huge and substr stops at the end of the text.
        return "result " + answer.text.substr(from, answer.text.find(',', from) - from);
    }
    bool requested() const {
        for (const timeline::BusMark& mark : m_model.marks)
            if (mark.exchange == timeline::Exchange::request) return true;
        // The observer may have missed the message, so the library's own record of sending it
        // counts as well.
        return find(kRequestSent) != kNone;
    }

    // The phase that had begun before the signal came and had not ended yet. After a stop
    // signal the clock is the platform's virtual one, so the records tell it, not the times.
    std::string phaseAtSignal() const {
        const size_t before = m_run.recordsBeforeSignal;
        std::string name;
        for (size_t i = 0; i < m_model.phases.size(); ++i) {
            const size_t start = m_phaseRecords[i].first, end = m_phaseRecords[i].second;
            // The signal falls between record before - 1 and record before. With before = 8, a
            // phase of records 6 to 9 was under way, while one of records 3 to 6 had ended. A
            // phase with no end record counts as still open.
            if (start < before && (end == kNone || end >= before))
                name = "the " + m_model.phases[i].name;
        }
        return name;
    }

    // Both ends belong to a phase and the last match wins, so a moment shared by two phases goes
    // to the later one: with a pause up to 2.1 s and a wait from 2.1 s, the moment 2.1 s is in the
    // wait.
    std::string phaseAt(Micros moment) const {
        std::string name;
        for (const timeline::Phase& phase : m_model.phases)
            if (phase.start <= moment && moment <= phase.end) name = "the " + phase.name;
        return name;
    }

    // Tells the outcome from the exit status, and takes the moment from the best evidence for that
    // outcome.
    void ending() {
        timeline::Ending& ending = m_model.ending;
        ending.present = true;
        const int status = m_run.status;
        const size_t leaving = find(kLeaving);
        const Micros end = leaving != kNone ? recordAt(leaving) : m_model.length;
        const size_t gaveUp = find(kGivingUp);
        // The default moment, which the branches below replace where they know a closer one.
        ending.at = end;
        if (status == kExitDone) {
            ending.good = true;
            ending.text = "both prompts played and the release went out";
        } else if (status > hostutil::signalExitStatus(0)) {
            ending.at = at(m_run.signalTick);
            ending.text = "interrupted by " +
                          interruption::signalName(status - hostutil::signalExitStatus(0)) +
                          ": the installer ended the flow as on a lost bus";
        } else if (status == kExitRefused) {
            const timeline::BusMark* refusal = answer();
            const size_t refused = find(kRefused);
            // The refusal on the bus is preferred, then the library's record of it, then the end
            // of the flow.
            ending.at = refusal ? refusal->at : refused != kNone ? recordAt(refused) : end;
            ending.text = "the interaction manager refused the VR bus";
            if (refusal) ending.text += " (" + resultOf(*refusal) + ")";
            ending.text += ": nothing was played and no release was sent";
        } else if (status == kExitNoAnswer) {
            if (gaveUp != kNone) ending.at = recordAt(gaveUp);
            ending.text = "no answer within " +
                          std::to_string(TovrelHelper::kAnswerTimeoutMs / 1000) +
                          " s of the request: the wait ended by its bound";
        } else if (status == cli::kExitUnavailable && (m_run.lost || find(kReadsFailed) != kNone)) {
            // If only the failed reads led here, a giving-up record exists, because its marker is
            // part of theirs. The tick of the loss is therefore used only when the run itself was
            // marked lost.
            ending.at = gaveUp != kNone ? recordAt(gaveUp) : at(m_run.lostTick);
            ending.text = "lost the event manager";
            if (!m_run.busPath.empty())
                ending.text +=
                    " at " + m_run.busPath + " (" + cli::lastErrorText(m_run.lostError) + ")";
            ending.text += requested() ? "; the library gave up after " +
                                             std::to_string(TovrelHelper::kMaxFailedReadsInARow) +
                                             " failed reads in a row"
                                       : "; no request reached the bus";
        } else if (status == kExitPlaybackFailed) {
            // Names the first prompt that did not play, counting from 1, and puts the ending at
            // its start.
            for (size_t i = 0; i < m_model.prompts.size(); ++i) {
                const timeline::Prompt& prompt = m_model.prompts[i];
                if (prompt.played) continue;
                ending.at = prompt.start;
                ending.text = "prompt " + std::to_string(i + 1) + " (" + prompt.unitPath +
                              ") did not play: " + prompt.whyNotPlayed;
                break;
            }
            // Reached with no text when the list holds no unplayed prompt, for example when it is
            // empty; the status's general meaning then stands in.
            if (ending.text.empty()) ending.text = exitStatusMeaning(status);
        } else if (status == kExitNoRelease) {
            ending.text = exitStatusMeaning(status);
        } else {
            // Also takes an unavailable status without a lost bus, such as a setup library that
            // could not be used.
            ending.text = "the run ended before the library's flow: " + exitStatusMeaning(status);
        }
        // After a signal the times no longer follow real time, so the phase comes from the order
        // of the records; otherwise it comes from the moment chosen above.
        ending.phase =
            status > hostutil::signalExitStatus(0) ? phaseAtSignal() : phaseAt(ending.at);
    }

    void figures() {
        bool ownSet = true;
        const std::string code = promptCodeOf(m_run.language, &ownSet);
        char language[64];
        // Only the low 16 bits are shown, in hexadecimal and decimal: 0x00010409 appears as
        // "0x0409, 1033". The closing note is added when promptCodeOf clears ownSet.
        snprintf(language, sizeof language, "%s (0x%04X, %u)%s", code.c_str(),
                 static_cast<unsigned>(m_run.language & 0xFFFF),
                 static_cast<unsigned>(m_run.language & 0xFFFF),
                 ownSet ? "" : ", the fallback's prompts");
        const timeline::BusMark* result = answer();
        // An answer seen on the bus outranks the request: "no answer" needs a request without one,
        // and this text stays only if neither was seen.
        std::string bus = "no request";
        if (result) {
            bus = std::string(result->granted ? "granted" : "refused") + " (" + resultOf(*result) +
                  ")";
        } else if (requested()) {
            bus = "no answer";
        }
        size_t played = 0;
        for (const timeline::Prompt& prompt : m_model.prompts) played += prompt.played;
        m_model.figures = {
            {"language", language},
            {"result", bus},
            {"exit status", std::to_string(m_run.status) + ": " + exitStatusMeaning(m_run.status)},
            {"prompts",
             std::to_string(played) + " of " + std::to_string(m_model.prompts.size()) + " played"},
            {"run", m_loaded ? timeline::secondsText(m_model.length) +
                                   " from the library's load to its unload"
                             : std::string("the library was not loaded")},
        };
        // Shown only when messages were dropped, so that a reader knows the marks on the axis are
        // not all there were.
        if (m_run.messagesNotKept)
            m_model.figures.push_back({"bus messages not kept",
                                       std::to_string(m_run.messagesNotKept) + " past the first " +
                                           std::to_string(TimelineRecorder::kMostMessagesKept)});
    }

    const ObservedRun& m_run;
    timeline::FlowModel m_model;
    std::vector<std::pair<size_t, size_t>> m_phaseRecords;  // of each phase
    DWORD m_originTick = 0;
    bool m_loaded = false;
};

}  // namespace

// A general sentence for each status, without the run's details. ending falls back on it and
// figures shows it beside the number.
std::string exitStatusMeaning(int status) {
    switch (status) {
    case kExitDone: return "both prompts played and the release went out";
    case kExitRefused: return "the interaction manager refused the VR bus";
    case kExitNoAnswer: return "no answer: the library's wait ended by its bound";
    case kExitPlaybackFailed: return "a prompt did not play";
    case kExitNoRelease: return "granted and played, but no release reached the bus";
    case cli::kExitUsage: return "bad arguments";
    case cli::kExitNoInput: return "no prompt set under the root";
    case cli::kExitUnavailable:
        return "no event manager at the bus path, the bus lost before the answer, the peer or "
               "the setup library unavailable";
    case cli::kExitSoftware: return "internal error (a thread could not be started)";
    case cli::kExitCantCreate: return "a folder of the run cannot be made";
    case cli::kExitNoPermission: return "the root is another user's or others can write it";
    default: break;
    }
    // Tested after the switch, so a status named there keeps its own meaning. The difference is
    // the signal's number; what is left over is shown as a bare status.
    if (status > hostutil::signalExitStatus(0))
        return "interrupted by " + interruption::signalName(status - hostutil::signalExitStatus(0));
    return "status " + std::to_string(status);
}

// The Builder lives only for this expression and the model is returned by value, so the result
// does not depend on the run staying alive.
timeline::FlowModel flowTimelineOf(const ObservedRun& run) { return Builder(run).build(); }
