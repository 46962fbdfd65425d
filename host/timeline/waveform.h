// The waveform of a prompt for its span on the page: the lowest and the highest sample of each
// column, over every channel, read from the WAV file that played.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace timeline {

// At most this many columns a prompt.
const size_t kWaveformColumns = 400;

// The envelope of the file at hostPath as (lowest, highest) pairs, one pair a column and at most
// columns of them (fewer for a file of fewer frames); empty when the file cannot be read or is no
// WAV file that the player takes.
std::vector<float> waveformOf(const std::string& hostPath, size_t columns = kWaveformColumns);
// The same over the bytes of a WAV file in memory.
std::vector<float> waveformOfBytes(const void* data, size_t size,
                                   size_t columns = kWaveformColumns);

}  // namespace timeline
