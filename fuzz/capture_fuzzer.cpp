// Fuzz target: the capture reader, the capture times and the replay's pacing. One input is one
// capture file. It is read from a file (packets sought over) and through a pipe (read through):
// both readings must hand over the same messages and end the same way, and the file read again
// after a rewind too. No message is longer than the bus's largest, every time is in range or
// stands for one out of range, and its texts have their form. Each message's time then goes
// through the replay's pacing at a speed and bound that the input chooses. The input's last 17
// bytes also give a stamp, a resolution and an offset, whose time must be what a 128-bit
// reference makes of them.
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "buscapture/capturefile.h"
#include "buscapture/capturetime.h"
#include "options.h"
#include "pacing.h"
#include "platform/littleendian.h"

using buscapture::kLatestTimeMicros;
using buscapture::kTimeOutOfRange;
using buscapture::Reader;

namespace {

struct Reading {
    std::vector<buscapture::Message> messages;
    Reader::Result end = Reader::End;
    std::string problem;
    unsigned long long skipped = 0;
};

Reading readAll(Reader& reader) {
    Reading reading;
    buscapture::Message message;
    for (;;) {
        const Reader::Result result = reader.next(&message);
        if (result != Reader::Got) {
            reading.end = result;
            break;
        }
        reading.messages.push_back(message);
    }
    reading.problem = reader.problem();
    reading.skipped = reader.skipped();
    return reading;
}

bool same(const Reading& a, const Reading& b) {
    if (a.end != b.end || a.problem != b.problem || a.skipped != b.skipped ||
        a.messages.size() != b.messages.size())
        return false;
    for (size_t i = 0; i < a.messages.size(); ++i) {
        const buscapture::Message& x = a.messages[i];
        const buscapture::Message& y = b.messages[i];
        if (x.stampMicros != y.stampMicros || x.bytes != y.bytes ||
            x.originalLength != y.originalLength || x.comment != y.comment)
            return false;
    }
    return true;
}

// The file every input is written to, as the programs open a capture.
struct CaptureFile {
    std::string path;
    int fd = -1;
    CaptureFile() {
        char pattern[] = "/tmp/tovrel-capturefuzz-XXXXXX";
        const int made = mkstemp(pattern);
        if (made < 0) __builtin_trap();
        fd = made;
        path = pattern;
    }
    ~CaptureFile() {
        close(fd);
        unlink(path.c_str());
    }
};

Reading readFromFile(const uint8_t* data, size_t size) {
    static CaptureFile file;
    if (ftruncate(file.fd, 0) != 0) __builtin_trap();
    if (size && pwrite(file.fd, data, size, 0) != static_cast<ssize_t>(size)) __builtin_trap();
    Reader reader;
    if (!reader.open(file.path) || !reader.seekable()) __builtin_trap();
    const Reading first = readAll(reader);
    if (!reader.rewind()) __builtin_trap();
    if (!same(first, readAll(reader))) __builtin_trap();
    return first;
}

// The pipe holds the whole input (a pipe's buffer is 64 KiB), so no thread is needed.
bool readFromPipe(const uint8_t* data, size_t size, Reading* reading) {
    if (size > 60000) return false;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) __builtin_trap();
    if (size && write(ends[1], data, size) != static_cast<ssize_t>(size)) __builtin_trap();
    close(ends[1]);
    Reader reader;
    if (!reader.openDescriptor(ends[0]) || reader.seekable()) __builtin_trap();
    close(ends[0]);
    *reading = readAll(reader);
    return true;
}

#if defined(__SIZEOF_INT128__)
// floor(units * 10^6 / unitsPerSecond) + offset * 10^6 in 128 bits.
long long referenceMicros(uint64_t units, uint8_t resolution, int64_t offset) {
    typedef unsigned __int128 Wide;
    const unsigned exponent = resolution & 0x7F;
    const bool binary = (resolution & 0x80) != 0;
    Wide seconds = 0;
    Wide micros = 0;
    if (exponent <= (binary ? 127u : 38u)) {
        Wide perSecond = 1;
        for (unsigned i = 0; i < exponent; ++i) perSecond *= binary ? 2 : 10;
        seconds = units / perSecond;
        micros = (units % perSecond) * 1000000 / perSecond;
    }
    const __int128 total = static_cast<__int128>(seconds) + offset;
    if (total < 0 || total > kLatestTimeMicros / 1000000) return kTimeOutOfRange;
    return static_cast<long long>(total * 1000000 + static_cast<__int128>(micros));
}
#endif

void checkTimeTexts(long long micros) {
    const std::string time = buscapture::timeText(micros);
    const std::string seconds = buscapture::secondsText(micros);
    if (buscapture::timeInRange(micros)) {
        if (time.size() != 26 || time[4] != '-' || time[19] != '.') __builtin_trap();
        if (seconds.find('.') != seconds.size() - 7) __builtin_trap();
    } else if (time != buscapture::kTimeOutOfRangeText) {
        __builtin_trap();
    }
    if (micros == kTimeOutOfRange && seconds != buscapture::kTimeOutOfRangeText) __builtin_trap();
    if (buscapture::tenthsText(micros).empty()) __builtin_trap();
}

// The messages' times through the pacing at the input's speed and bound, on a clock that goes
// out at each pause's end.
void pace(const Reading& reading, const uint8_t* data, size_t size) {
    static const double kSpeeds[] = {0.001, 0.01, 1.0, 4.0, 1000.0};
    const uint8_t choice = size ? data[size / 2] : 0;
    const double speed = kSpeeds[choice % 5];
    const unsigned long long maxGap =
        1 + (size >= 4 ? platform::le::read32(data + size - 4) : 0) % evmreplay::kMaxMaxGapSeconds;
    evmreplay::Pacing pacing(speed, static_cast<long long>(maxGap) * 1000000);
    long long now = 1000;
    size_t i = 0;
    for (const buscapture::Message& message : reading.messages) {
        if (++i % 7 == 3) {
            pacing.arrived(message.stampMicros, now);
            continue;
        }
        const evmreplay::Pacing::Pause pause = pacing.before(message.stampMicros);
        if (pause.outOfRange == buscapture::timeInRange(message.stampMicros)) __builtin_trap();
        if (pause.shortened < 0) __builtin_trap();
        if (pause.timed) {
            // No pause reaches further than the bound allows, at the slowest speed.
            if (pause.until - now > 1000000000000000000LL) __builtin_trap();
            if (pause.until > now) now = pause.until;
        }
        pacing.published(message.stampMicros, now);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Reading reading = readFromFile(data, size);
    Reading piped;
    if (readFromPipe(data, size, &piped) && !same(reading, piped)) __builtin_trap();
    if (reading.end == Reader::IoError || reading.end == Reader::NoMemory) __builtin_trap();
    if ((reading.end == Reader::Bad) == reading.problem.empty()) __builtin_trap();
    for (const buscapture::Message& message : reading.messages) {
        if (message.bytes.size() > buscapture::kSnapLength) __builtin_trap();
        if (!buscapture::timeInRange(message.stampMicros) && message.stampMicros != kTimeOutOfRange)
            __builtin_trap();
        checkTimeTexts(message.stampMicros);
        buscapture::eventClassOf(message);
    }
    pace(reading, data, size);

    if (size >= 17) {
        const uint8_t* tail = data + size - 17;
        const uint64_t units = static_cast<uint64_t>(platform::le::read32(tail + 4)) << 32 |
                               platform::le::read32(tail);
        const uint8_t resolution = tail[8];
        const int64_t offset =
            static_cast<int64_t>(static_cast<uint64_t>(platform::le::read32(tail + 13)) << 32 |
                                 platform::le::read32(tail + 9));
        const long long micros = buscapture::stampMicros(units, resolution, offset);
#if defined(__SIZEOF_INT128__)
        if (micros != referenceMicros(units, resolution, offset)) __builtin_trap();
#endif
        checkTimeTexts(micros);
        checkTimeTexts(static_cast<long long>(units));
    }
    return 0;
}
