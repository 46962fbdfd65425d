// Set-up and test seams of the audio services: where played sounds go (ALSA, nothing, or WAV
// copies in a directory), what the wave-route service answers, and what both were asked to do.
// Host programs choose the sink before they load the setup library; nothing in the library
// calls these.
#pragma once

#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/types.h"

namespace platform {

// ---- Where sndPlaySoundW sends the samples ----------------------------------------------
enum class AudioSink {
    // ALSA's device (alsaDevice(), "default" unless set) when the build has ALSA and it opens,
    // else Null; the choice is said once on standard error when the first sound plays.
    Auto,
    // ALSA's device only; a sound fails to play when it does not open.
    Alsa,
    // Nothing is played; the call takes the sound's duration on the platform clock (Sleep).
    Null,
    // Each played sound is written into the capture directory as a WAV copy named
    // NNN-<file name> (NNN its place in the playing order, from 001), and a line
    //   NNN <start tick> <copy name> <frames> <rate> <channels> <bits> <format> <unit path>
    // is appended to <directory>/capture.log (format "pcm" or "float"; the tick is
    // GetTickCount when playback started). The call then takes the sound's duration like Null.
    Capture,
};

// Chooses the sink (Auto by default). For Capture, directory must exist; numbering continues
// after the highest NNN- copy already in it. Returns false (and keeps the previous choice)
// when Capture is given a directory that does not exist, or Alsa is asked for in a build
// without ALSA.
PLATFORM_API bool setAudioSink(AudioSink sink, const std::string& captureDirectory = std::string());
PLATFORM_API AudioSink audioSink();
// The same choice from a command-line text: "auto", "alsa", "null" or "capture:DIR". False for
// any other text and whenever setAudioSink refuses.
PLATFORM_API bool setAudioSinkFromText(const std::string& choice);
// Whether this build can play through ALSA at all.
PLATFORM_API bool alsaAvailable();
// The ALSA device that the Alsa and Auto sinks open: a PCM name as aplay -D takes it ("default"
// until set). The device is opened once here (without blocking) and closed again, so that a
// name that does not open is refused at once: false, keeping the previous device, with ALSA's
// reason in *why ("No such file or directory", "Device or resource busy"; "built without ALSA"
// in a build without it).
PLATFORM_API bool setAlsaDevice(const std::string& name, std::string* why);
PLATFORM_API std::string alsaDevice();

// ---- What sndPlaySoundW accepts -------------------------------------------------------------
// A prompt must be a regular file (it is opened without blocking, so a FIFO or a device at its
// path is refused at once) and a WAV file that lasts at most the limit, 60 s by default:
// a longer one is refused before any sound is made. 0 turns the limit off. Whatever the sink,
// a sound never takes longer to play than it lasts, and a device that has not played it by its
// duration and a margin of a few seconds is stopped; such a call fails.
PLATFORM_API void setPromptDurationLimitMs(DWORD milliseconds);
PLATFORM_API DWORD promptDurationLimitMs();
const DWORD kDefaultPromptDurationLimitMs = 60000;
// Whether a sound that does not play is also said on standard error ("tovrel platform:
// sndPlaySoundW: PATH: REASON"); on by default. The reason is in its SoundPlay either way.
PLATFORM_API void setSoundMessages(bool onStandardError);

// What sndPlaySoundW was asked to play since the last clear, in order.
struct SoundPlay {
    std::string unitPath;  // the path as given, UTF-8; empty for a null path
    UINT flags;
    BOOL result;
    DWORD startTick;       // GetTickCount when the call began
    DWORD durationMs;      // the sound's length (0 when it did not play)
    std::string sink;      // "alsa", "null", "capture" or "" when nothing played
    std::string copyPath;  // the capture copy's host path, if any
    // Empty when the sound played; else why not, in the C library's words where they fit:
    // "No such file or directory", "not a regular file", "not a RIFF file",
    // "lasts 27 h 46 min, more than the 60 s limit", "the ALSA device stalled", ...
    std::string whyNotPlayed;
    // Refused before it started for lasting longer than the prompt limit (whyNotPlayed gives its
    // length and the limit).
    bool overLimit = false;
};
PLATFORM_API std::vector<SoundPlay> soundPlays();
PLATFORM_API void clearSoundPlays();

// ---- The wave-route service ---------------------------------------------------------------
// One call of ConfigureWaveRoute, with everything it was passed.
struct RouteCall {
    DWORD reserved;
    bool hasService;  // false when the identifier pointer was null
    GUID service;
    DWORD operation;
    DWORD parameter4;
    DWORD parameter5;
    std::vector<BYTE> record;  // a copy of the record's bytes (at most 256 are kept)
    DWORD recordSize;
    DWORD status;  // what the call answered
};
PLATFORM_API std::vector<RouteCall> routeCalls();
// Forgets the recorded calls and restarts the call count at 1 (the answers set stay).
PLATFORM_API void clearRouteCalls();
// The answer of the callIndex-th call (1-based, counted since the last clearRouteCalls).
PLATFORM_API void setRouteStatus(unsigned long callIndex, DWORD status);
// The answer of every call with this operation selector that has no answer of its own by
// index.
PLATFORM_API void setRouteStatusForOperation(DWORD operation, DWORD status);
// Back to answering 0 to every call.
PLATFORM_API void clearRouteStatuses();

}  // namespace platform
