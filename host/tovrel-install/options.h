// The command line of tovrel-install and its exit statuses.
#pragma once

#include <cstdio>
#include <string>

#include "common/cli.h"
#include "interactionmanagerinterface/vrresourceids.h"
#include "platform/host_audio.h"
#include "platform/types.h"

// Exit statuses, listed in --help and the README. The flow's own outcomes are 0 to 4; the rest
// are the host programs' sysexits codes (common/exitcodes.h: 64 bad arguments, 66 a given root
// that is not there or no prompt set under the root, 69 no event manager, peer, library or ALSA
// device or the bus lost, 70 a thread that could not start, 73 a folder of the run or the capture
// that cannot be made, 74 a capture that could not be written, 77 a root of another user's or
// open to others), and a stop signal gives 128 + its number (130 SIGINT, 143 SIGTERM).
enum ExitStatus {
    kExitDone = 0,            // both prompts played and the release went out
    kExitRefused = 1,         // the interaction manager refused the VR bus
    kExitNoAnswer = 2,        // no answer came: the sequence's wait ended by its bound
    kExitPlaybackFailed = 3,  // granted, but a prompt did not play
    kExitNoRelease = 4,       // granted and played, but no release reached the bus
};

struct InstallerOptions {
    bool uninstall = false;
    std::string root;        // empty: the user's default unit root (unitroot.h)
    bool trustRoot = false;  // use a root that others control
    bool promptLimitSet = false;
    DWORD promptLimitSeconds = 0;  // 0: no limit on a prompt's duration
    bool languageSet = false;
    LCID language = 0;
    bool audioSet = false;
    platform::AudioSink audio = platform::AudioSink::Auto;
    std::string captureDirectory;
    std::string device;  // --device: the ALSA device; empty: TOVREL_ALSA_DEVICE or "default"
    bool routeStatusSet = false;
    DWORD routeStatus = 0;
    std::string bus;        // empty: an embedded event manager on a private socket
    std::string writePath;  // --write: the capture of the flow's bus to make
    bool force = false;     // --force: --write may replace an existing file
    bool peer = true;
    bool resultSet = false;
    DWORD result = VrResourceIds::VR_RESOURCE_GRANTED;
    std::string scenario;  // the peer runs this scenario file instead of answering with result
    bool quiet = false;
    std::string library;       // empty: the libtovrel.so beside the program (programfiles.h)
    std::string timelinePath;  // --timeline: the page of the run
    std::string tracePath;     // --trace: the run in the Chrome trace event format
};

extern const cli::Program kInstallerProgram;

void printInstallerHelp(FILE* out);
// Parses argv; a bad argument or a combination the chosen mode cannot use ends the program
// with a usage error (exit 64); --help and --version end it with 0.
InstallerOptions parseInstallerOptions(int argc, char** argv);
// A Windows language identifier in hexadecimal (0x0407) or decimal (1031), at most 16 bits, or
// a prompt-set code such as ENU or GED.
cli::NumberStatus parseLanguage(const std::string& text, LCID* language);
