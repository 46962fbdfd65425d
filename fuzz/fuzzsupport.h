// What the fuzz targets share: the library loaded once (string manager, loggers) with its
// debugger output silenced, a touch of every character of a text (so that a bad pointer or length
// shows at once), and the structure-aware mutation of a whole event-manager message that keeps
// its header's size equal to its length most of the time, so that mutations get past the size
// checks instead of dying at them.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "core/string/cstringex.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace fuzzsupport {

// Runs the runtime start-up once and drops every debugger text, assertion report and daemon line.
void loadLibraryQuietly();

// Reads every character of the string and returns a value depending on all of them.
unsigned touch(const core::CStringW& text);

// A small deterministic generator for the mutators' choices.
struct Choice {
    explicit Choice(unsigned seed) : state(seed * 2654435761u + 1u) {}
    unsigned next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    bool oneIn(unsigned n) { return next() % n == 0; }
    unsigned state;
};

// Mutates one whole message (header, addressing block, payload, magic word) in place: the
// generic mutation, then mostly the header's size made consistent, sometimes the magic word
// restored at the end, a known payload identifier put in, or the message grown past 4096 bytes.
size_t mutateMessage(uint8_t* data, size_t size, size_t maxSize, unsigned seed);

}  // namespace fuzzsupport
