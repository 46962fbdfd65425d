// Writing plain WAV files: the capture sink's copies of played sounds and the prompt-set
// command's tones. Part of the WAV library (see platform/wavreader.h).
#pragma once

#include <stdint.h>

#include <string>

#include "platform/types.h"
#include "platform/wavreader.h"

namespace platform {
namespace detail {

// The 44-byte canonical header (RIFF, a 16-byte "fmt " chunk with tag 1 or 3, "data") for
// dataBytes bytes of samples in format; the sizes are cut at what 32 bits can hold.
void makeWavHeader(const WavFormat& format, uint64_t dataBytes, BYTE header[44]);

// A WAV file written front to back; close() puts the final sizes into the header. A writer
// that is destroyed without close() removes its file, so no half-written copy stays behind.
class WavFileWriter {
public:
    WavFileWriter() {}
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // Creates the file at the host path; false when anything is there already (a planted link
    // included), which it leaves as it is.
    bool open(const std::string& hostPath, const WavFormat& format);
    bool write(const void* samples, size_t bytes);
    bool close();

private:
    int m_fd = -1;
    std::string m_path;
    WavFormat m_format = {};
    uint64_t m_dataBytes = 0;
};

}  // namespace detail
}  // namespace platform
