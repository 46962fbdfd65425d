/*
 * Turns the outcome of a flow that has ended into the printed summary and the exit status. The bus
 * side comes from the FlowOutcome handed in, the playback side from the platform's records of
 * plays and route calls, so summarise() has to run once both have stopped growing. The prompt
 * paths are built anew from the language's code and matched against those records by path and by
 * position. The printed lines and the status are chosen by separate chains of tests in which the
 * first match wins, so a new outcome needs its place in both.
 */
#include "summary.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/cli.h"
#include "common/hosttext.h"
#include "common/stopsignals.h"
#include "console.h"
#include "flowprogress.h"
#include "interactionmanagerinterface/vrresourceids.h"
#include "interruption.h"
#include "options.h"
#include "platform/host.h"
#include "platform/host_audio.h"
#include "tovrel/promptlanguages.h"

namespace {

const DWORD kGranted = VrResourceIds::VR_RESOURCE_GRANTED;
const DWORD kRouteConnected = 13;         // the route service's "already connected" also connects
// Places a prompt's deciding call in the route record: calls 0 and 1 belong to the first prompt, 2
// and 3 to the second, so the connects are at 1 and 3.
const unsigned kRouteCallsPerPrompt = 2;  // a reset, then the connect that decides

#define TOVREL_STRINGIFY_CODE(code) #code
// The extra step lets a macro argument expand before # quotes it; quoted directly, the fallback
// code would come out as the macro's name.
#define TOVREL_CODE_TEXT(code) TOVREL_STRINGIFY_CODE(code)

std::string hostPathOf(const std::string& unitPath) {
    const std::vector<WCHAR> wide = hostutil::fromUtf8(unitPath);
    std::string host;
    // A path that maps to nothing yields a text in brackets, which is printed where the host path
    // would stand.
    return platform::mapPath(wide.data(), &host) ? host : std::string("(outside the root)");
}

std::string sinkText(const platform::SoundPlay& play) {
    if (play.sink == "null") return "played on the null sink (nothing to hear)";
    if (play.sink == "capture") return "played into the capture folder as " + play.copyPath;
    if (play.sink == "alsa") {
        const std::string device = platform::alsaDevice();
        return device == "default" ? std::string("played on the ALSA default device")
                                   : "played on the ALSA device " + device;
    }
    return "played on the " + play.sink + " sink";
}

// Why sndPlaySound failed on a prompt: the playback's own reason, else told from the file and
// the sink.
std::string whyNotPlayed(const platform::SoundPlay& play, const std::string& hostPath) {
    // The playback's own reason wins because the checks below look at the file as it is now, at
    // summary time, and not as it was when the play failed. The sink is blamed only once the file
    // is found to be a regular one.
    if (!play.whyNotPlayed.empty()) return play.whyNotPlayed;
    struct stat st;
    if (stat(hostPath.c_str(), &st) != 0)
        return "the file cannot be opened (" + std::string(std::strerror(errno)) + ")";
    if (!S_ISREG(st.st_mode)) return "the file is not a regular file";
    return "the " + (play.sink.empty() ? std::string("audio") : play.sink) +
           " sink failed to play it";
}

// Why the language is the fallback, when it is: the host's locale (no --language) names none
// that the unit knows. Empty otherwise.
std::string fallbackText(const FlowOutcome& outcome) {
    // A language chosen by option is not called a fallback, whatever the host's locale says.
    if (outcome.languageSet) return std::string();
    const platform::HostLocale locale = platform::hostLocale();
    if (locale.name.empty()) return "the fallback: no locale is set (LC_ALL, LC_MESSAGES, LANG)";
    if (platform::localeKnown(locale.name.c_str())) return std::string();
    return "the fallback: the host's locale " + locale.name + " (" + locale.variable +
           ") names no language the unit knows";
}

bool begunAfterStop(const FlowOutcome& outcome, const std::string& prompt) {
    // Compares whole unit paths, so the caller has to build the prompt's path exactly as it was
    // recorded.
    for (const std::string& begun : outcome.stop.begun)
        if (begun == prompt) return true;
    return false;
}

std::string hex4(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

}  // namespace

std::string promptCodeOf(LCID language, bool* ownSet) {
    // The low 16 bits of an LCID are the language identifier and the bits above hold the sort
    // order: 0x00010407 is looked up as 0x0407.
    const unsigned identifier = language & 0xFFFF;
    *ownSet = true;
// Each row of the table becomes an if that returns its code as text, so the first matching row
// wins and ownSet has to be true before the rows; only falling past them all makes it false.
#define TOVREL_CODE_ROW(rowIdentifier, rowCode) \
    if (identifier == (rowIdentifier)) return #rowCode;
    TOVREL_PROMPT_LANGUAGES(TOVREL_CODE_ROW)
#undef TOVREL_CODE_ROW
    *ownSet = false;
    return TOVREL_CODE_TEXT(TOVREL_PROMPT_FALLBACK_CODE);
}

int summarise(const FlowOutcome& outcome) {
    const BusObserver::Flow& flow = outcome.bus;
    const std::vector<platform::SoundPlay> plays = platform::soundPlays();
    const std::vector<platform::RouteCall> routes = platform::routeCalls();
    // The result counts only once an answer was seen; before that the field says nothing about the
    // request.
    const bool granted = flow.answerSeen && flow.result == kGranted;
    // Built on every run, but printed only in the branches that have found the bus lost.
    const std::string lost = "lost the event manager at " + outcome.busPath + " (" +
                             cli::lastErrorText(flow.lostError) + ")";

    // The summary in one piece: nothing of another thread's lands inside it.
    const console::Block block;
    console::line("summary:");
    if (outcome.interruptedBy)
        console::line("  interrupted by " + interruption::signalName(outcome.interruptedBy) +
                      ": the flow was ended as on a lost bus");

    bool ownSet = true;
    const std::string code = promptCodeOf(outcome.language, &ownSet);
    const std::string fallback = fallbackText(outcome);
    console::line("  language: " + code + " (" + hex4(outcome.language & 0xFFFF) + ", " +
                  std::to_string(outcome.language & 0xFFFF) + ")" +
                  (fallback.empty() ? "" : ", " + fallback) +
                  (ownSet ? "" : ", no prompt set of its own: the " + code + " set plays"));
    const std::string stopName =
        outcome.interruptedBy ? interruption::signalName(outcome.interruptedBy) : std::string();

    // A loss is named only without a stop signal: the signal itself ends the flow as on a lost
    // bus, so the error would describe the installer's own cut and not a failure of the event
    // manager.
    if (!outcome.observed)
        console::line("  VR bus:   (not observed: the bus could not be watched)");
    else if (!flow.requestSeen && flow.lost && !outcome.interruptedBy)
        console::line("  VR bus:   no request was published: " + lost);
    else if (!flow.requestSeen)
        console::line("  VR bus:   no request was published");
    else if (!flow.answerSeen && flow.lost && !outcome.interruptedBy)
        console::line("  VR bus:   no answer: " + lost);
    else if (!flow.answerSeen)
        console::line("  VR bus:   no answer from the interaction manager");
    else if (granted)
        console::line("  VR bus:   granted (result " + std::to_string(flow.result) + ")");
    else
        console::line("  VR bus:   refused (result " + std::to_string(flow.result) + ")");

    const std::string unitFolder = "\\UserData\\Tovrel\\";
    // The two prompts in playing order, as the library builds their paths.
    const std::string prompts[2] = {
        unitFolder + code + "_" + std::to_string(TOVREL_PROMPT_INSTALLED) + ".wav",
        unitFolder + code + "_" + std::to_string(TOVREL_PROMPT_SECOND) + ".wav"};
    unsigned played = 0;
    // Moves on only when a play's path matches. If the first prompt left no record, plays[0] is
    // the second prompt's; it is passed over at i = 0 and still found at i = 1.
    size_t nextPlay = 0;
    if (plays.empty() && routes.empty()) console::line("  prompts:  none played");
    for (unsigned i = 0; i < 2; ++i) {
        const std::string hostPath = hostPathOf(prompts[i]);
        std::string state;
        DWORD ms = 0;
        bool lengthShown = true;
        const size_t connect = i * kRouteCallsPerPrompt + 1;
        const platform::SoundPlay* play = nullptr;
        if (nextPlay < plays.size() && plays[nextPlay].unitPath == prompts[i])
            play = &plays[nextPlay++];
        // The stop cases come before the play's own result, so a prompt cut by the signal is
        // neither counted as played nor blamed on its file or sink.
        if (play && outcome.stop.step == FlowProgress::Stop::Step::playing &&
            outcome.stop.prompt == prompts[i]) {
            // The stop ended its playing (the pauses end, a device is given up on).
            state = "cut short by " + stopName + " while it played";
        } else if (play && begunAfterStop(outcome, prompts[i])) {
            state = "not played: it began after " + stopName + " and ended at once";
        } else if (connect < routes.size() && routes[connect].status != 0 &&
                   routes[connect].status != kRouteConnected) {
            // Tested before the play's result: with its route refused, a prompt is reported as not
            // played and not counted even if the sound call succeeded.
            state = "NOT played: the wave route was refused (status " +
                    std::to_string(routes[connect].status) + ")";
        } else if (play && play->result) {
            ++played;
            ms = play->durationMs;
            state = sinkText(*play);
        } else if (play) {
            state = "NOT played: " + whyNotPlayed(*play, hostPath);
            // The reason gives the length, in the platform's words: it is not said twice.
            lengthShown = !play->overLimit;
        } else if (outcome.interruptedBy && !granted) {
            // From here on the prompt has no play record, so the reason is sought in the bus, from
            // the earliest obstacle to the latest.
            state = "not played: the flow was interrupted before the VR bus was granted";
        } else if (!flow.answerSeen) {
            state = "not played: no answer to the VR bus request";
        } else if (!granted) {
            state = "not played: the VR bus was not granted";
        } else {
            state = "NOT played: the library did not play it";
        }
        // A prompt without a recorded length has it read from its file; if that gives 0 too, the
        // line leaves the length out.
        if (!ms && lengthShown) ms = wavDurationMs(hostPath);
        console::line("  prompt " + std::to_string(i + 1) + ": " + prompts[i] + " -> " + hostPath +
                      "  " + (ms ? formatSeconds(ms) + "  " : std::string()) + state);
    }
    if (flow.releaseSeen && outcome.stop.releaseAfter)
        console::line("  release:  sent, after " + stopName);
    else if (flow.releaseSeen)
        console::line("  release:  sent");
    else if (granted && flow.lost && !outcome.interruptedBy)
        console::line("  release:  not sent: " + lost);
    else if (outcome.observed && outcome.releaseLogged)
        console::line("  release:  not seen on the bus, though the library logged it as sent");
    else
        console::line("  release:  not sent");
    // The log file (when the build's defaults select it) may have stopped growing: a full disk,
    // a file-size limit. Said once, here, not on every record.
    const platform::FailedWrite failedWrite = platform::firstFailedWrite();
    if (!failedWrite.path.empty())
        console::line("  log file: cannot write " + failedWrite.path + ": " + failedWrite.reason);

    // The signal outranks all else, then the bus, the prompts and the release: a granted run with
    // one prompt played and no release seen returns kExitPlaybackFailed. The bus tests require
    // observed, since without a watch the flow's fields prove nothing; such a run is judged by its
    // prompts alone.
    if (outcome.interruptedBy) return hostutil::signalExitStatus(outcome.interruptedBy);
    if (outcome.observed && flow.lost && !flow.answerSeen) return cli::kExitUnavailable;
    if (outcome.observed && flow.answerSeen && !granted) return kExitRefused;
    if (outcome.observed && !flow.answerSeen) return kExitNoAnswer;
    if (played < 2) return kExitPlaybackFailed;
    if (outcome.observed && !flow.releaseSeen) return kExitNoRelease;
    return kExitDone;
}
