// The command line of tovrel-install.
#pragma once

#include <string>

#include "platform/host_audio.h"
#include "platform/types.h"

// Exit statuses, documented in --help and the README.
enum ExitStatus {
    kExitDone = 0,            // both prompts played and the release went out
    kExitRefused = 1,         // the interaction manager refused the VR bus
    kExitNoAnswer = 2,        // no answer came: the sequence's wait ended by its bound
    kExitPlaybackFailed = 3,  // granted, but a prompt did not play
    kExitNoRelease = 4,       // granted and played, but no release reached the bus
    kExitUsage = 64,          // bad arguments
    kExitUnavailable = 69,    // the library could not be loaded, or the bus/peer not started
    kExitSoftware = 70,       // an internal failure of the installer
};

struct InstallerOptions {
    bool uninstall = false;
    std::string root;  // empty: the build tree's unit root
    bool languageSet = false;
    LCID language = 0;
    platform::AudioSink audio = platform::AudioSink::Auto;
    std::string captureDirectory;
    bool routeStatusSet = false;
    DWORD routeStatus = 0;
    std::string bus;  // empty: an embedded event manager on a private socket
    bool peer = true;
    DWORD result = 76247;
    bool quiet = false;
    std::string library;  // empty: the libtovrel.so of the build tree
};

// Parses argv; prints the reason and returns false on bad arguments. --help prints the usage
// and exits 0.
bool parseInstallerOptions(int argc, char** argv, InstallerOptions* options);
// A Windows language identifier in hexadecimal (0x0407) or decimal (1031), or a prompt-set code
// such as ENU or GED.
bool parseLanguage(const std::string& text, LCID* language);
