// The unit's audio services: the wave-route service and sound playback.
#pragma once

#include "platform/types.h"

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};

// The wave-route service ("ConfigureWaveRoute"): applies a route record of recordSize bytes
// for the service named by its identifier. Returns a status, 0 for success.
PLATFORM_API DWORD ConfigureWaveRoute(DWORD reserved, const GUID* service, DWORD operation,
                                      DWORD parameter4, DWORD parameter5, const void* record,
                                      DWORD recordSize);

#define SND_SYNC 0x0000u
#define SND_ASYNC 0x0001u
#define SND_FILENAME 0x00020000u

// With SND_FILENAME plays the WAV file at the unit path and returns when it has ended (also
// with SND_ASYNC: playback here is always synchronous). Plays RIFF WAVE files of PCM 8, 16, 24
// or 32 bits or 32-bit float, mono or stereo, WAVE_FORMAT_EXTENSIBLE too, on the output chosen
// with platform::setAudioSink (host_audio.h). Returns non-zero on success, 0 when the path is
// refused or the file is missing, unreadable, damaged or not a playable WAV. A null name
// (stop the current sound) returns non-zero: no sound is ever left playing.
PLATFORM_API BOOL sndPlaySoundW(LPCWSTR sound, UINT flags);
