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
    };

    explicit CaptureRead(Outcome outcome) : m_outcome(outcome) {}
    Outcome outcome() const { return m_outcome; }
    // Whether the messages handed over are the capture's: all of it, or all before a cut.
    bool usable() const { return m_outcome == whole || m_outcome == cut; }
    // 0; 65 (EX_DATAERR) for a cut or not a capture; 66 when it cannot be opened; 74 when a read
    // failed.
    int exitStatus() const;

private:
    Outcome m_outcome;
};

// Reads the capture at path ("-": standard input) and hands each message of the bus to
// onMessage in the file's order, until the file ends or onMessage returns false. An ending
// other than whole is said on standard error as "PROG: ...":
//   "cannot read PATH: REASON"                                 cannotOpen, readFailed
//   "PATH: cut short inside a block after N whole messages"    cut (N read, handed over or not;
//                                                              "1 whole message")
//   "PATH: PROBLEM"                                            notCapture
CaptureRead readCapture(const cli::Program& program, const std::string& path,
                        const std::function<bool(Message& message)>& onMessage);

}  // namespace buscapture
