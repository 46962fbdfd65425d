// The WAV header walk and sample decoding of the platform's player: every supported format
// decodes to the expected sample values, and malformed headers fail with their reason without
// a single read outside the file.
#include "platform/wavreader.h"

#include <gtest/gtest.h>

#include <string.h>

#include "platform/littleendian.h"
#include "support/wavtestfile.h"

namespace {

using platform::detail::WavError;
using platform::detail::WavLayout;
using platform::detail::WavSampleFormat;
using wavtest::Bytes;
using wavtest::chunk;

// A source that reports every read the parser asks for beyond the end of the bytes.
class CheckingSource : public platform::detail::WavSource {
public:
    explicit CheckingSource(const Bytes& bytes) : m_bytes(bytes) {}
    uint64_t size() const override { return m_bytes.size(); }
    bool read(uint64_t offset, void* buffer, size_t bytes) override {
        if (offset > m_bytes.size() || bytes > m_bytes.size() - offset) {
            ADD_FAILURE() << "read of " << bytes << " bytes at " << offset << " past the end ("
                          << m_bytes.size() << ")";
            return false;
        }
        if (bytes) memcpy(buffer, m_bytes.data() + offset, bytes);
        return true;
    }

private:
    const Bytes& m_bytes;
};

Bytes bytesOf(std::initializer_list<uint8_t> list) { return Bytes(list); }

Bytes pcm24(std::initializer_list<uint32_t> values) {
    Bytes b;
    for (uint32_t v : values) wavtest::put24(b, v);
    return b;
}
Bytes pcm32(std::initializer_list<uint32_t> values) {
    Bytes b;
    for (uint32_t v : values) wavtest::put32(b, v);
    return b;
}
Bytes float32(std::initializer_list<float> values) {
    Bytes b;
    for (float f : values) {
        uint32_t v;
        memcpy(&v, &f, 4);
        wavtest::put32(b, v);
    }
    return b;
}

// An 8-bit mono file of three samples whose last chunk lacks its pad byte.
Bytes withoutFinalPad() {
    Bytes file = wavtest::riff({chunk("fmt ", wavtest::formatBody(1, 1, 8000, 8)),
                                chunk("data", bytesOf({0x80, 0xC0, 0x40}))});
    file.pop_back();
    platform::le::write32(&file[4], uint32_t(file.size() - 8));
    return file;
}

struct ValidCase {
    const char* name;
    Bytes file;
    WavSampleFormat sampleFormat;
    unsigned channels;
    unsigned rate;
    unsigned bits;
    bool extensible;
    std::vector<float> samples;
};

TEST(WavReader, DecodesEveryFormat) {
    const ValidCase cases[] = {
        {"PCM 8-bit mono",
         wavtest::riff({chunk("fmt ", wavtest::formatBody(1, 1, 8000, 8)),
                        chunk("data", bytesOf({0x00, 0x80, 0xFF, 0x40}))}),
         WavSampleFormat::Pcm,
         1,
         8000,
         8,
         false,
         {-1.0f, 0.0f, 127.0f / 128, -0.5f}},
        {"PCM 16-bit stereo",
         wavtest::pcm16File(2, 44100, {-32768, 32767, 0, 16384}),
         WavSampleFormat::Pcm,
         2,
         44100,
         16,
         false,
         {-1.0f, 32767.0f / 32768, 0.0f, 0.5f}},
        {"PCM 24-bit mono",
         wavtest::riff({chunk("fmt ", wavtest::formatBody(1, 1, 48000, 24)),
                        chunk("data", pcm24({0x800000, 0x7FFFFF, 0x400000, 0xC00000}))}),
         WavSampleFormat::Pcm,
         1,
         48000,
         24,
         false,
         {-1.0f, 8388607.0f / 8388608, 0.5f, -0.5f}},
        {"PCM 32-bit stereo",
         wavtest::riff({chunk("fmt ", wavtest::formatBody(1, 2, 96000, 32)),
                        chunk("data", pcm32({0x80000000u, 0x40000000u, 0, 0xC0000000u}))}),
         WavSampleFormat::Pcm,
         2,
         96000,
         32,
         false,
         {-1.0f, 0.5f, 0.0f, -0.5f}},
        {"float 32-bit mono",
         wavtest::riff({chunk("fmt ", wavtest::formatBody(3, 1, 22050, 32)),
                        chunk("data", float32({0.25f, -0.75f, 1.0f}))}),
         WavSampleFormat::Float,
         1,
         22050,
         32,
         false,
         {0.25f, -0.75f, 1.0f}},
        {"extensible PCM 16-bit stereo",
         wavtest::riff({chunk("fmt ", wavtest::extensibleBody(1, 2, 16000, 16, 16)),
                        chunk("data", wavtest::pcm16({1000, -1000}))}),
         WavSampleFormat::Pcm,
         2,
         16000,
         16,
         true,
         {1000.0f / 32768, -1000.0f / 32768}},
        {"extensible PCM 24-bit with 20 valid bits",
         wavtest::riff({chunk("fmt ", wavtest::extensibleBody(1, 1, 44100, 24, 20)),
                        chunk("data", pcm24({0x400000}))}),
         WavSampleFormat::Pcm,
         1,
         44100,
         24,
         true,
         {0.5f}},
        {"extensible float stereo",
         wavtest::riff({chunk("fmt ", wavtest::extensibleBody(3, 2, 48000, 32, 32)),
                        chunk("data", float32({-0.5f, 0.125f}))}),
         WavSampleFormat::Float,
         2,
         48000,
         32,
         true,
         {-0.5f, 0.125f}},
        {"extra chunks before, between and after, one of odd size",
         wavtest::riff({chunk("LIST", bytesOf({'I', 'N', 'F', 'O', 'x'})),
                        chunk("fmt ", wavtest::formatBody(1, 1, 8000, 16)),
                        chunk("fact", bytesOf({2, 0, 0, 0})),
                        chunk("data", wavtest::pcm16({100, -100})),
                        chunk("JUNK", bytesOf({1, 2, 3}))}),
         WavSampleFormat::Pcm,
         1,
         8000,
         16,
         false,
         {100.0f / 32768, -100.0f / 32768}},
        {"data chunk ahead of the format chunk",
         wavtest::riff({chunk("data", wavtest::pcm16({-16384})),
                        chunk("fmt ", wavtest::formatBody(1, 1, 8000, 16))}),
         WavSampleFormat::Pcm,
         1,
         8000,
         16,
         false,
         {-0.5f}},
        {"a cut last frame is left out",
         wavtest::riff({chunk("fmt ", wavtest::formatBody(1, 2, 8000, 16)),
                        chunk("data", wavtest::pcm16({16384, -16384, 5}))}),
         WavSampleFormat::Pcm,
         2,
         8000,
         16,
         false,
         {0.5f, -0.5f}},
        {"odd data at the end without its pad byte",
         withoutFinalPad(),
         WavSampleFormat::Pcm,
         1,
         8000,
         8,
         false,
         {0.0f, 0.5f, -0.5f}},
        {"no samples at all",
         wavtest::pcm16File(1, 8000, {}),
         WavSampleFormat::Pcm,
         1,
         8000,
         16,
         false,
         {}},
    };
    for (const ValidCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckingSource source(c.file);
        WavLayout layout;
        ASSERT_EQ(platform::detail::readWavLayout(source, &layout), WavError::None);
        EXPECT_EQ(layout.format.sampleFormat, c.sampleFormat);
        EXPECT_EQ(layout.format.channels, c.channels);
        EXPECT_EQ(layout.format.sampleRate, c.rate);
        EXPECT_EQ(layout.format.bitsPerSample, c.bits);
        EXPECT_EQ(layout.format.blockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(layout.format.extensible, c.extensible);
        ASSERT_EQ(layout.frames * c.channels, c.samples.size());
        ASSERT_EQ(layout.dataBytes, layout.frames * layout.format.blockAlign);
        ASSERT_LE(layout.dataOffset + layout.dataBytes, c.file.size());

        std::vector<float> decoded(c.samples.size() + 1, 42.0f);
        platform::detail::decodeWavSamples(layout.format, c.file.data() + layout.dataOffset,
                                           size_t(layout.frames), decoded.data());
        for (size_t i = 0; i < c.samples.size(); ++i)
            EXPECT_FLOAT_EQ(decoded[i], c.samples[i]) << i;
        EXPECT_EQ(decoded.back(), 42.0f) << "wrote past the frames";
    }
}

struct BadCase {
    const char* name;
    Bytes file;
    WavError error;
};

Bytes withChunkSize(const char* id, const Bytes& body, int64_t size) {
    wavtest::Chunk c = chunk(id, body);
    c.sizeOverride = size;
    return wavtest::riff({chunk("fmt ", wavtest::formatBody(1, 1, 8000, 16)), c});
}

Bytes withFormat(const Bytes& formatBody) {
    return wavtest::riff({chunk("fmt ", formatBody), chunk("data", wavtest::pcm16({1, 2}))});
}

TEST(WavReader, RefusesMalformedFiles) {
    Bytes badSubFormat = wavtest::extensibleBody(1, 1, 8000, 16, 16);
    badSubFormat[39] ^= 0xFF;
    const Bytes good = wavtest::pcm16File(1, 8000, {1, 2, 3});
    Bytes longerThanFile = good;
    longerThanFile.resize(good.size() - 1);
    Bytes notRiff = good;
    notRiff[3] = 'X';
    Bytes shortFormat = wavtest::formatBody(1, 1, 8000, 16);
    shortFormat.resize(14);
    Bytes notWave = good;
    for (int i = 0; i < 4; ++i) notWave[8 + i] = static_cast<unsigned char>("AVI "[i]);

    const BadCase cases[] = {
        {"empty file", {}, WavError::NotRiff},
        {"RIFX (big-endian) file", notRiff, WavError::NotRiff},
        {"text file", bytesOf({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}),
         WavError::NotRiff},
        {"RIFF and nothing else", bytesOf({'R', 'I', 'F', 'F', 4, 0}), WavError::Truncated},
        {"RIFF of another form", notWave, WavError::NotWave},
        {"RIFF size below the form type", wavtest::riff({}, 2), WavError::Truncated},
        {"RIFF size past the end of the file", wavtest::riff({}, 1000), WavError::ChunkPastEnd},
        {"file cut inside the data", longerThanFile, WavError::ChunkPastEnd},
        {"data size past the end", withChunkSize("data", wavtest::pcm16({1}), 0x7FFFFFFF),
         WavError::ChunkPastEnd},
        {"data size of 4 GiB less one", withChunkSize("data", wavtest::pcm16({1}), 0xFFFFFFFF),
         WavError::ChunkPastEnd},
        {"unknown chunk size past the end", withChunkSize("LIST", bytesOf({1, 2}), 100),
         WavError::ChunkPastEnd},
        {"no format chunk", wavtest::riff({chunk("data", wavtest::pcm16({1}))}),
         WavError::NoFormat},
        {"no data chunk", wavtest::riff({chunk("fmt ", wavtest::formatBody(1, 1, 8000, 16))}),
         WavError::NoData},
        {"format chunk of 14 bytes", withFormat(shortFormat), WavError::BadFormatChunk},
        {"extensible format chunk of 16 bytes",
         withFormat(wavtest::formatBody(0xFFFE, 1, 8000, 16)), WavError::BadFormatChunk},
        {"extensible with a short extension",
         withFormat(wavtest::extensibleBody(1, 1, 8000, 16, 16, 10)), WavError::BadFormatChunk},
        {"zero channels", withFormat(wavtest::formatBody(1, 0, 8000, 16, 2)),
         WavError::ZeroChannels},
        {"three channels", withFormat(wavtest::formatBody(1, 3, 8000, 16)),
         WavError::UnsupportedFormat},
        {"ADPCM", withFormat(wavtest::formatBody(2, 1, 8000, 4, 256)), WavError::UnsupportedFormat},
        {"12-bit PCM", withFormat(wavtest::formatBody(1, 1, 8000, 12, 2)),
         WavError::UnsupportedFormat},
        {"64-bit float", withFormat(wavtest::formatBody(3, 1, 8000, 64)),
         WavError::UnsupportedFormat},
        {"16-bit float", withFormat(wavtest::formatBody(3, 1, 8000, 16)),
         WavError::UnsupportedFormat},
        {"zero sample rate", withFormat(wavtest::formatBody(1, 1, 0, 16)),
         WavError::InconsistentFormat},
        {"block alignment that does not match", withFormat(wavtest::formatBody(1, 2, 8000, 16, 2)),
         WavError::InconsistentFormat},
        {"zero block alignment with zero bits", withFormat(wavtest::formatBody(1, 1, 8000, 0, 0)),
         WavError::UnsupportedFormat},
        {"extensible with more valid bits than the container",
         withFormat(wavtest::extensibleBody(1, 1, 8000, 16, 24)), WavError::InconsistentFormat},
        {"extensible with an unknown sub-format", withFormat(badSubFormat),
         WavError::UnsupportedFormat},
        {"extensible with sub-format ADPCM",
         withFormat(wavtest::extensibleBody(2, 1, 8000, 16, 16)), WavError::UnsupportedFormat},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckingSource source(c.file);
        WavLayout layout;
        layout.frames = 12345;
        EXPECT_EQ(platform::detail::readWavLayout(source, &layout), c.error)
            << platform::detail::wavErrorText(platform::detail::readWavLayout(source, &layout));
        EXPECT_EQ(layout.frames, 12345u) << "the layout was written on failure";
    }
}

TEST(WavReader, EveryCutOfAValidFileIsRefusedWithoutReadingPastIt) {
    const Bytes file = wavtest::riff({chunk("LIST", bytesOf({'I', 'N', 'F', 'O', 'x'})),
                                      chunk("fmt ", wavtest::extensibleBody(1, 2, 8000, 16, 16)),
                                      chunk("data", wavtest::pcm16({1, 2, 3, 4}))});
    for (size_t length = 0; length < file.size(); ++length) {
        SCOPED_TRACE(length);
        const Bytes cut(file.begin(), file.begin() + long(length));
        CheckingSource source(cut);
        WavLayout layout;
        EXPECT_NE(platform::detail::readWavLayout(source, &layout), WavError::None);
    }
    CheckingSource whole(file);
    WavLayout layout;
    EXPECT_EQ(platform::detail::readWavLayout(whole, &layout), WavError::None);
    EXPECT_EQ(layout.frames, 2u);
}

TEST(WavReader, DurationIsRoundedUp) {
    platform::detail::WavFormat format = {WavSampleFormat::Pcm, 1, 8000, 16, 2, false};
    EXPECT_EQ(platform::detail::wavDurationMs(format, 0), 0u);
    EXPECT_EQ(platform::detail::wavDurationMs(format, 8000), 1000u);
    EXPECT_EQ(platform::detail::wavDurationMs(format, 8001), 1001u);
    EXPECT_EQ(platform::detail::wavDurationMs(format, 1), 1u);
    format.sampleRate = 44100;
    EXPECT_EQ(platform::detail::wavDurationMs(format, 44100ull * 3600 * 24), 86400000u);
}

}  // namespace
