// A recording of the bus into captures (capturefile.h), as evmspy --write and tovrel-install
// --write make it: each message in one block with its reception time and its event class as the
// packet's comment ("class=104"), written at once, and, when asked, spread over several files
// as tcpdump's -C, -G and -W spread theirs.
//
// A new file is begun before a message when the current file holds more than Rotation::bytes,
// or when Rotation::seconds have passed since the current file was begun (counted in the
// messages' stamps: a quiet bus begins no file). A file is therefore never cut inside a
// message, and each is a whole capture with its own section header.
//
// Names, as tcpdump gives them: with seconds, FILE is passed through strftime(3) with the local
// time at which the file is begun. A name that the recording has used already gets a number
// after it: FILE, FILE1, FILE2, ... With bytes and count, the files are a ring of count: a
// number always, from 0 to count - 1 and as wide as count - 1 needs (FILE0, FILE1, FILE2 for 3;
// none for 1), and the file after the last replaces the first. With count but no bytes, the
// recording ends once count files are made.
//
// No file is ever written through a symbolic link; an existing file is replaced only when the
// recording was told it may (--force) or when it is one this recording made earlier (the ring).
#pragma once

#include <stddef.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "buscapture/capturefile.h"

namespace buscapture {

// The largest size of a rotated file: a tebibyte.
const unsigned long long kMaxRotationBytes = 1ull << 40;

// A size as tcpdump's -C takes it: a number of millions of bytes, or with k, m or g after it (in
// either case) of 1024, 1048576 or 1073741824 bytes; 1 byte to kMaxRotationBytes. False when
// the text is not one.
bool parseRotationSize(const std::string& text, unsigned long long* bytes);

struct Rotation {
    unsigned long long bytes = 0;    // 0: no limit on a file's size
    unsigned long long seconds = 0;  // 0: no limit on a file's time
    unsigned long long count = 0;    // 0: no limit on the number of files
    bool any() const { return bytes != 0 || seconds != 0; }
};

class CaptureRecorder {
public:
    enum Result {
        recorded,
        ended,         // count files are made (count without bytes): the message is not recorded
        cannotCreate,  // a file cannot be made (73)
        writeFailed,   // a write failed (74)
    };

    CaptureRecorder() = default;
    CaptureRecorder(const CaptureRecorder&) = delete;
    CaptureRecorder& operator=(const CaptureRecorder&) = delete;

    // Begins the first file at path ("-": standard output, never rotated) with the section
    // header that names application and the bus's interface at busPath; nowMicros is the time
    // it is begun at. The reason of a failure in *error ("cannot make PATH: File exists
    // (--force replaces it)").
    Result open(const std::string& path, bool replace, const Rotation& rotation,
                const std::string& application, const std::string& busPath, long long nowMicros,
                std::string* error);
    // Records one message received at stampMicros (since the epoch, UTC).
    Result record(long long stampMicros, const unsigned char* bytes, size_t length,
                  std::string* error);

    // The file written now ("standard output" for "-").
    const std::string& currentPath() const { return m_current; }
    // The errno of the last failed write (EPIPE: the reader of standard output went away).
    int lastErrno() const { return m_writer ? m_writer->lastErrno() : 0; }

private:
    std::string nextName(long long stampMicros);
    Result begin(long long stampMicros, std::string* error);

    std::string m_path;
    bool m_replace = false;
    Rotation m_rotation;
    std::string m_application;
    std::string m_busPath;
    std::unique_ptr<Writer> m_writer;
    std::string m_current;
    long long m_begunMicros = 0;
    unsigned long long m_files = 0;
    std::map<std::string, unsigned long long> m_uses;  // by name before its number
    std::set<std::string> m_made;
};

}  // namespace buscapture
