// A whole capture read through, as evmspy --read and evmreplay read theirs: each message handed
// over in order, and the way the file ended reported on standard error in the program's name
// with the exit status that says it.
#pragma once

#include <functional>
#include <string>

#include "buscapture/capturefile.h"
#include "common/cli.h"

namespace buscapture {

// How a read of a capture ended.
class CaptureRead {
public:
    enum Outcome {
        whole,       // read to its end, or until the caller had enough
        cut,         // the file ends inside a block; every whole message before it was handed over
        notCapture,  // not pcapng, or a block that contradicts itself
        cannotOpen,
        readFailed,
        outOfMemory,  // a buffer for a message could not be made
    };

    explicit CaptureRead(Outcome outcome, unsigned long long skipped = 0)
        : m_outcome(outcome), m_skipped(skipped) {}
    Outcome outcome() const { return m_outcome; }
    // The packets passed over as longer than the bus's largest message.
    unsigned long long skipped() const { return m_skipped; }
    // Whether the messages handed over are the capture's: all of it, or all before a cut, less
    // the packets passed over.
    bool usable() const { return m_outcome == whole || m_outcome == cut; }
    // 0; 65 (EX_DATAERR) for a cut, not a capture, or packets passed over; 66 when it cannot be
    // opened; 70 when memory ran out; 74 when a read failed.
    int exitStatus() const;

private:
    Outcome m_outcome;
    unsigned long long m_skipped;
};

// Opens reader on path ("-": standard input): whole when it is open; when it cannot be, says
// "cannot read PATH: REASON" and gives cannotOpen (outOfMemory for want of memory).
CaptureRead openCapture(const cli::Program& program, Reader& reader, const std::string& path);

// Reads the capture at path ("-": standard input) and hands each message of the bus to
// onMessage in the file's order, until the file ends or onMessage returns false. An ending
// other than whole is said on standard error as "PROG: ...":
//   "cannot read PATH: REASON"                                 cannotOpen, readFailed, outOfMemory
//   "PATH: cut short inside a block after N whole messages"    cut (N read, handed over or not;
//                                                              "1 whole message")
//   "PATH: PROBLEM"                                            notCapture
// and so, whatever the ending, is a packet passed over (N of them, counted through the whole
// read): "PATH: skipped N packets longer than 4096 bytes (more than the bus carries)".
CaptureRead readCapture(const cli::Program& program, const std::string& path,
                        const std::function<bool(Message& message)>& onMessage);
// The same on a reader opened on path, from where it stands.
CaptureRead readCapture(const cli::Program& program, Reader& reader, const std::string& path,
                        const std::function<bool(Message& message)>& onMessage);

}  // namespace buscapture
