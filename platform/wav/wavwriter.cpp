// The canonical WAV header and the front-to-back file writer of wavwriter.h.
#include "platform/wavwriter.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "platform/littleendian.h"

namespace platform {
namespace detail {

namespace {

// Loops because write() may take fewer bytes than asked: p and bytes move on by what was taken,
// and a call interrupted by a signal is repeated. On false, part of the data may already be in the
// file.
bool writeAll(int fd, const void* data, size_t bytes) {
    const BYTE* p = static_cast<const BYTE*>(data);
    while (bytes > 0) {
        const ssize_t n = ::write(fd, p, bytes);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        bytes -= size_t(n);
    }
    return true;
}

}  // namespace

void makeWavHeader(const WavFormat& format, uint64_t dataBytes, BYTE header[44]) {
    // 4294967258 is the largest size whose RIFF size still fits 32 bits: 36 more gives 4294967294,
    // while one byte more would need a pad byte and wrap to 0.
    const uint64_t maxData = 0xFFFFFFFFull - 37;
    if (dataBytes > maxData) dataBytes = maxData;
    memcpy(header, "RIFF", 4);
    // The RIFF size counts the pad byte that follows odd-sized data.
    le::write32(header + 4, uint32_t(36 + dataBytes + (dataBytes & 1)));
    memcpy(header + 8, "WAVE", 4);
    memcpy(header + 12, "fmt ", 4);
    le::write32(header + 16, 16);
    le::write16(header + 20, format.sampleFormat == WavSampleFormat::Float ? 3 : 1);
    le::write16(header + 22, format.channels);
    le::write32(header + 24, format.sampleRate);
    le::write32(header + 28, format.sampleRate * format.blockAlign);
    le::write16(header + 32, format.blockAlign);
    le::write16(header + 34, format.bitsPerSample);
    memcpy(header + 36, "data", 4);
    le::write32(header + 40, uint32_t(dataBytes));
}

WavFileWriter::~WavFileWriter() {
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
}

bool WavFileWriter::open(const std::string& hostPath, const WavFormat& format) {
    if (m_fd >= 0) return false;
    // Always a new file: a name that is there already, a planted link above all, is refused
    // rather than written through.
    m_fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (m_fd < 0) return false;
    // Set only once the file was created here, so the later unlink calls never hit a file that was
    // there before.
    m_path = hostPath;
    m_format = format;
    m_dataBytes = 0;
    BYTE header[44];
    // A placeholder with zero sizes, so that samples start at byte 44. If writing it fails, the
    // descriptor stays open and the destructor removes the file.
    makeWavHeader(format, 0, header);
    return writeAll(m_fd, header, sizeof header);
}

bool WavFileWriter::write(const void* samples, size_t bytes) {
    if (m_fd < 0) return false;
    if (!writeAll(m_fd, samples, bytes)) return false;
    m_dataBytes += bytes;
    return true;
}

bool WavFileWriter::close() {
    if (m_fd < 0) return false;
    bool ok = true;
    // The pad byte is left out of m_dataBytes: 3 sample bytes give a data size of 3, a RIFF size
    // of 40 and a 48-byte file.
    if (m_dataBytes & 1) {
        const BYTE pad = 0;
        ok = writeAll(m_fd, &pad, 1);
    }
    BYTE header[44];
    makeWavHeader(m_format, m_dataBytes, header);
    ok = ok && ::pwrite(m_fd, header, sizeof header, 0) == ssize_t(sizeof header);
    if (::close(m_fd) != 0) ok = false;
    // Cleared even after a failure, so the destructor neither closes the descriptor again nor
    // deletes a finished file.
    m_fd = -1;
    if (!ok) ::unlink(m_path.c_str());
    return ok;
}

}  // namespace detail
}  // namespace platform
