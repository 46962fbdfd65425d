// The shared parts of the fuzz targets (see fuzzsupport.h).
#include "fuzzsupport.h"

#include "core/runtime/crt.h"
#include "platform/host.h"
#include "platform/littleendian.h"
#include "platform/testhooks.h"

namespace fuzzsupport {

namespace {

void dropText(void*, platform::DebugChannel, const WCHAR*) {}

// The payload identifiers of the catalogue's framework kinds, and the event identifier of
// its plain kind.
const uint32_t kPayloadIds[] = {0x7006A00, 0x7006F00, 0x7007000, 0x7007100, 0x7007A00, 0x7004C00,
                                0x7004D00, 0x7006400, 0x7006500, 0x7006600, 0x7006700, 0x7006800,
                                0x7006900, 0x7007400, 0x7007600, 0x7006300};
const uint32_t kEventIds[] = {104000, 104999, 166001, 130999, 100000, 99999, 131000};

}  // namespace

// The flag makes repeat calls return at once. The sink is set before initialise runs, so text
// written during start-up is dropped too.
void loadLibraryQuietly() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    platform::setDebugSink(dropText, nullptr);
    platform::useVirtualClock(true);
    core::crt::initialise();
}

// Folds by length, not up to a zero, so inner zeros are read as well. Unsigned overflow wraps; an
// empty text gives 0, and "ab" gives 97 * 31 + 98 = 3105.
unsigned touch(const core::CStringW& text) {
    unsigned sum = 0;
    const unsigned short* p = text.getString();
    for (int i = 0; i < text.getLength(); ++i) sum = sum * 31u + p[i];
    return sum;
}

size_t mutateMessage(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    Choice choice(seed);
    // Grown sizes run from 4097 to 4144, so the 4160 bound keeps the writes inside the buffer.
    if (maxSize > 4096 + 64 && size > 16 && choice.oneIn(64)) {
        // Past the largest message: the size checks must refuse it whole.
        const size_t grown = 4097 + choice.next() % 48;
        for (size_t i = size; i < grown; ++i) data[i] = static_cast<uint8_t>(choice.next());
        size = grown;
    } else {
        size = LLVMFuzzerMutate(data, size, maxSize);
    }
    if (size >= 32 && choice.oneIn(8)) {
        const size_t kinds = sizeof kPayloadIds / sizeof kPayloadIds[0];
        platform::le::write32(data + 28, kPayloadIds[choice.next() % kinds]);
    }
    if (size >= 4 && choice.oneIn(16)) {
        const size_t kinds = sizeof kEventIds / sizeof kEventIds[0];
        platform::le::write32(data, kEventIds[choice.next() % kinds]);
    }
    // With at least 16 bytes the last four start at offset 12 or later, clear of the size field at
    // 8.
    if (size >= 16 && choice.oneIn(4)) platform::le::write32(data + size - 4, 0xCAFED00Du);
    // Comes last because size is final here. The field counts the bytes after the 12-byte header:
    // 40 bytes store 28. One time in eight it is left alone, so mismatches still occur.
    if (size >= 12 && !choice.oneIn(8))
        platform::le::write32(data + 8, static_cast<uint32_t>(size - 12));
    return size;
}

}  // namespace fuzzsupport
