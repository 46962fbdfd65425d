// Fuzz target: the perform-interaction parser. One input is one whole message (header,
// addressing block, payload, magic word) in a global block of exactly its length, owned by a
// BrevixPerformInteractionMessageAccessor built over it directly, so that also the messages the
// factory would refuse are parsed; every getter and the text form run on it.
#include <stdint.h>
#include <string.h>

#include "core/container/array.h"
#include "fuzzsupport.h"
#include "interactionmanagerinterface/brevixperforminteractionmessageaccessor.h"
#include "platform/heap.h"
#include "platform/littleendian.h"

namespace {
volatile unsigned g_sink;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::loadLibraryQuietly();
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned seed) {
    size = fuzzsupport::mutateMessage(data, size, maxSize, seed);
    if (size >= 32)
        platform::le::write32(data + 28, BrevixPerformInteractionMessageAccessor::PAYLOAD_ID);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12 || size > 4096) return 0;
    if (static_cast<uint64_t>(platform::le::read32(data + 8)) + 12 != size) return 0;
    void* block = LocalAlloc(LMEM_FIXED, size);
    if (block == nullptr) return 0;
    memcpy(block, data, size);
    BrevixPerformInteractionMessageAccessor m(static_cast<EVMMSG*>(block));
    unsigned sum = m.isValid() ? 1u : 0u;
    sum += static_cast<unsigned>(m.getAppId()) + m.getActivityId() + m.getTimeoutValue();
    sum += fuzzsupport::touch(m.getInitialDisplayText());
    sum += fuzzsupport::touch(m.getInitialPrompt());
    sum += fuzzsupport::touch(m.getHelpPrompt());
    sum += fuzzsupport::touch(m.getTimeoutPrompt());
    // A list that already holds items must be emptied first; run it twice.
    core::array<BrevixPerformInteractionHelpItem> items;
    for (int pass = 0; pass < 2; ++pass) {
        m.getHelpItems(items);
        for (const BrevixPerformInteractionHelpItem& item : items)
            sum +=
                fuzzsupport::touch(item.m_name) + fuzzsupport::touch(item.m_imageName) + item.m_id;
    }
    core::array<DWORD> grammars;
    for (int pass = 0; pass < 2; ++pass) {
        m.getGrammarIds(grammars);
        for (DWORD id : grammars) sum += id;
    }
    sum += fuzzsupport::touch(m.toString());
    if (m.toString().getLength() > 199) __builtin_trap();
    g_sink = g_sink + sum;
    return 0;
}
