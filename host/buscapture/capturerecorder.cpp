// The files of a recording and their names (see capturerecorder.h).
#include "buscapture/capturerecorder.h"

#include <limits.h>
#include <stdio.h>
#include <time.h>

#include "common/cli.h"

namespace buscapture {

namespace {

// The digits that n needs, none for 0: tcpdump's width of the ring's numbers (of count - 1).
unsigned digits(unsigned long long n) {
    unsigned count = 0;
    for (; n > 0; n /= 10) ++count;
    return count;
}

}  // namespace

bool parseRotationSize(const std::string& text, unsigned long long* bytes) {
    if (text.empty()) return false;
    // Millions unless a letter says otherwise. No letter's unit equals 1000000, so the value also
    // tells below whether there is a letter to strip.
    unsigned long long unit = 1000000;
    std::string number = text;
    switch (text.back()) {
    case 'k':
    case 'K': unit = 1ull << 10; break;
    case 'm':
    case 'M': unit = 1ull << 20; break;
    case 'g':
    case 'G': unit = 1ull << 30; break;
    default: break;
    }
    if (unit != 1000000) number.pop_back();
    unsigned long long count = 0;
    // Dividing the bound by the unit first keeps the product within kMaxRotationBytes: with g the
    // number may be at most 1024. "5k" gives 5120, "5" gives 5000000.
    if (cli::parseNumber(number, 1, kMaxRotationBytes / unit, &count) != cli::NumberStatus::ok)
        return false;
    *bytes = count * unit;
    return true;
}

std::string CaptureRecorder::nextName(long long stampMicros) {
    std::string base = m_path;
    if (m_rotation.seconds != 0) {
        const time_t seconds = static_cast<time_t>(stampMicros / 1000000);
        struct tm local;
        char expanded[PATH_MAX + 1];
        // A time that cannot be converted, or an expansion that is empty or does not fit, leaves
        // the path as given.
        if (localtime_r(&seconds, &local) &&
            strftime(expanded, sizeof expanded, m_path.c_str(), &local) != 0) {
            base = expanded;
        }
    }
    const bool ring = m_rotation.bytes != 0 && m_rotation.count != 0;
    // A ring of 10 needs one digit (0 to 9), one of 11 needs two (00 to 10), and a ring of one
    // none, so it reuses the bare name.
    const unsigned width = ring ? digits(m_rotation.count - 1) : 0;
    // Counted per expanded name, so numbering starts over when strftime gives a new one.
    unsigned long long number = m_uses[base]++;
    if (ring) number %= m_rotation.count;
    if (number == 0 && width == 0) return base;
    char suffix[32];
    snprintf(suffix, sizeof suffix, "%0*llu", static_cast<int>(width), number);
    return base + suffix;
}

CaptureRecorder::Result CaptureRecorder::begin(long long stampMicros, std::string* error) {
    const std::string name = nextName(stampMicros);
    // Closed before its successor is made: in a ring of one, that is the same name.
    m_writer.reset(new Writer());
    // A name in m_made is this recording's own file, which a ring may replace even without
    // m_replace.
    if (!m_writer->create(name, m_replace || m_made.count(name) != 0, error)) {
        m_writer.reset();
        return cannotCreate;
    }
    // The writer is kept on this failure so that lastErrno() can still give the errno.
    if (!m_writer->writeHeader(m_application, m_busPath, error)) return writeFailed;
    m_made.insert(name);
    m_current = name;
    m_begunMicros = stampMicros;
    ++m_files;
    return recorded;
}

CaptureRecorder::Result CaptureRecorder::open(const std::string& path, bool replace,
                                              const Rotation& rotation,
                                              const std::string& application,
                                              const std::string& busPath, long long nowMicros,
                                              std::string* error) {
    m_path = path;
    m_replace = replace;
    m_rotation = rotation;
    m_application = application;
    m_busPath = busPath;
    if (path != "-") return begin(nowMicros, error);
    // With no limits left, record() never finds standard output full or due, and so never calls
    // begin() for it.
    m_rotation = Rotation();
    m_writer.reset(new Writer());
    m_writer->useStandardOutput();
    m_current = "standard output";
    return m_writer->writeHeader(application, busPath, error) ? recorded : writeFailed;
}

CaptureRecorder::Result CaptureRecorder::record(long long stampMicros, const unsigned char* bytes,
                                                size_t length, std::string* error) {
    if (!m_writer) {
        *error = "no capture file is open";
        return writeFailed;
    }
    const bool full = m_rotation.bytes != 0 && m_writer->written() > m_rotation.bytes;
    // The cast keeps the comparison signed: a stamp earlier than the file's beginning gives a
    // negative difference and begins no file, where an unsigned one would look huge.
    const bool due =
        m_rotation.seconds != 0 &&
        stampMicros - m_begunMicros >= static_cast<long long>(m_rotation.seconds) * 1000000;
    if (full || due) {
        // m_files includes the current file: with a count of 3, recording ends when the third
        // file's time is up.
        if (m_rotation.bytes == 0 && m_rotation.count != 0 && m_files >= m_rotation.count)
            return ended;
        m_writer.reset();
        const Result begun = begin(stampMicros, error);
        if (begun != recorded) return begun;
    }
    // With no comment to fall back on, a message too short for its identifier is written as
    // "class=0".
    const std::string comment =
        "class=" + std::to_string(eventClassOf(bytes, length, std::string()));
    return m_writer->writeMessage(stampMicros, bytes, length, comment, error) ? recorded
                                                                              : writeFailed;
}

}  // namespace buscapture
