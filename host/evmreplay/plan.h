// What evmreplay does with a capture, in order: the messages it publishes and, with --follow,
// the messages of the other side that it waits for before the next one of its own.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "buscapture/capturefile.h"
#include "options.h"

namespace evmreplay {

struct Step {
    buscapture::Message message;
    size_t number = 0;  // its place in the capture, from 1
    uint32_t eventClass = 0;
    bool publish = false;
    // A message waited for: how many messages of its class the bus must have shown by then,
    // this one included.
    unsigned long long ordinal = 0;
};

// The steps for the capture's messages between --from and --to: those of the chosen classes
// (all without --class) that --match passes, up to --count, are published; with --follow, those
// of the other classes that come before the last published one are waited for, and without it
// they are left out.
std::vector<Step> makePlan(std::vector<buscapture::Message> messages, const Options& options);

}  // namespace evmreplay
