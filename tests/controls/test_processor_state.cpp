// The host-state blob: the written layout, the three read layouts and the refusals.
#include "ProcessorState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{
// Fills a buffer with bytes that step by 7 from seed and wrap modulo 256 (seed 3 gives 3, 10, 17,
// ...), so any shifted or truncated copy fails a byte comparison.
std::vector<unsigned char> engineBytes(size_t size, unsigned char seed)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(seed + i * 7);
    return bytes;
}

// Reads a native-order int32 at any offset; memcpy is used because blob offsets need not be
// aligned for int32_t.
int32_t intAt(const std::vector<unsigned char>& blob, size_t offset)
{
    int32_t value;
    std::memcpy(&value, blob.data() + offset, 4);
    return value;
}
} // namespace

TEST(ProcessorState, WrittenLayoutRoundTrips)
{
    const auto engine = engineBytes(4048, 3);
    const std::string path = "/home/user/Profiles/M\xC3\xBCnchen \xE2\x99\xAA.ktvs";
    const auto blob = buildProcessorState(engine.data(), 4048, 3, -1, path);
    // 4604 is the 4048 engine bytes plus a 552-byte front part and a 4-byte trailing int. The
    // front part holds the float length at 0, zeros up to byte 31, the two indices at 32 and 36,
    // and a 512-byte path field from byte 40.
    ASSERT_EQ(blob.size(), 4604u);
    float length;
    std::memcpy(&length, blob.data(), 4);
    // The header stores the engine length as a float, not an integer.
    EXPECT_EQ(length, 4048.0f);
    for (size_t i = 4; i < 32; ++i)
        EXPECT_EQ(blob[i], 0) << i;
    EXPECT_EQ(intAt(blob, 32), 3);
    EXPECT_EQ(intAt(blob, 36), -1);
    // The int right after the engine bytes must read 66048.
    EXPECT_EQ(intAt(blob, 552 + 4048), 66048);
    EXPECT_EQ(std::memcmp(blob.data() + 552, engine.data(), 4048), 0);

    const auto contents = parseProcessorState(blob.data(), blob.size());
    EXPECT_TRUE(contents.hasProfileFields);
    EXPECT_EQ(contents.fileProfileIndex, 3);
    EXPECT_EQ(contents.embeddedProfileIndex, -1);
    // The path holds multi-byte UTF-8 characters and must come back byte for byte.
    EXPECT_EQ(contents.profileFilePath, path);
    ASSERT_TRUE(contents.hasEngineState);
    EXPECT_EQ(contents.engineState, engine);
}

TEST(ProcessorState, LongPathsAreCutAtACharacterBoundary)
{
    // 509 single bytes plus two 2-byte characters: the first character ends at byte 510 and the
    // second would take bytes 511 and 512, so only 511 bytes fit and the cut drops the whole
    // second character rather than half of it.
    std::string path(509, 'a');
    path += "\xC3\xA9\xC3\xA9"; // two 2-byte characters crossing byte 511
    const auto engine = engineBytes(4048, 1);
    const auto blob = buildProcessorState(engine.data(), 4048, 0, 0, path);
    const auto contents = parseProcessorState(blob.data(), blob.size());
    EXPECT_EQ(contents.profileFilePath, path.substr(0, 511));
    // Byte 551 is the last of the 512-byte path field that starts at 40, and it must hold the
    // terminator.
    EXPECT_EQ(blob[40 + 511], 0);

    // A plain ASCII path longer than the field is simply cut to 511 bytes.
    std::string longer(600, 'b');
    EXPECT_EQ(parseProcessorState(buildProcessorState(engine.data(), 4048, 0, 0, longer).data(), 4604)
                  .profileFilePath.size(),
              511u);
}

TEST(ProcessorState, OlderLayoutsAreRead)
{
    // Without header: indices, path field, then the engine state.
    std::vector<unsigned char> legacy(2568, 0);
    // 2568 = 8 bytes of indices + a 512-byte path field + 2048 engine bytes, so the engine part
    // starts at 520.
    const int32_t fileIndex = 7;
    const int32_t embeddedIndex = -1;
    std::memcpy(legacy.data(), &fileIndex, 4);
    std::memcpy(legacy.data() + 4, &embeddedIndex, 4);
    std::memcpy(legacy.data() + 8, "/tmp/p.ktvs", 11);
    const auto engine = engineBytes(2048, 9);
    std::memcpy(legacy.data() + 520, engine.data(), 2048);
    auto contents = parseProcessorState(legacy.data(), legacy.size());
    EXPECT_TRUE(contents.hasProfileFields);
    EXPECT_EQ(contents.fileProfileIndex, 7);
    EXPECT_EQ(contents.embeddedProfileIndex, -1);
    EXPECT_EQ(contents.profileFilePath, "/tmp/p.ktvs");
    EXPECT_EQ(contents.engineState, engine);

    // A bare engine state leaves the profile fields alone.
    contents = parseProcessorState(engine.data(), engine.size());
    // A 2048-byte input is taken as engine state alone, so hasProfileFields stays false.
    EXPECT_FALSE(contents.hasProfileFields);
    EXPECT_TRUE(contents.hasEngineState);
    EXPECT_EQ(contents.engineState, engine);

    // An empty path field gives an empty path.
    legacy[8] = 0;
    // A path field whose first byte is zero reads as an empty path, whatever bytes follow it.
    EXPECT_EQ(parseProcessorState(legacy.data(), legacy.size()).profileFilePath, "");
}

TEST(ProcessorState, ShortOrImplausibleEngineStatesAreRefused)
{
    const auto engine = engineBytes(4048, 5);
    struct Case
    {
        const char* what;
        std::vector<unsigned char> blob;
        bool engineState;
    };
    std::vector<Case> cases;
    // Each blob is one byte short of its layout: 2047 is one less than a bare 2048-byte engine
    // state, and 2567 is one less than the 2568-byte headerless layout.
    cases.push_back({"bare, shorter than a record", engineBytes(2047, 1), false});
    cases.push_back({"no header, short engine part", std::vector<unsigned char>(2567, 0), false});
    auto shortHeader = buildProcessorState(engine.data(), 4048, 0, 0, "");
    // The header cases reuse a valid written blob and overwrite only the float length at offset 0,
    // so the length check alone decides each outcome.
    const float small = 1000.0f;
    std::memcpy(shortHeader.data(), &small, 4);
    cases.push_back({"header length below a record", shortHeader, false});
    auto nanHeader = shortHeader;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(nanHeader.data(), &nan, 4);
    cases.push_back({"NaN header length", nanHeader, false});
    auto hugeHeader = shortHeader;
    const float huge = 1e12f;
    std::memcpy(hugeHeader.data(), &huge, 4);
    cases.push_back({"absurd header length", hugeHeader, false});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseProcessorState(c.blob.data(), c.blob.size()).hasEngineState, c.engineState);
    }
    // A null pointer is refused even with a nonzero size.
    EXPECT_FALSE(parseProcessorState(nullptr, 100).hasEngineState);
}

TEST(ProcessorState, HeaderLengthBeyondTheDataIsZeroFilled)
{
    const auto engine = engineBytes(4048, 5);
    auto blob = buildProcessorState(engine.data(), 4048, 1, 2, "x");
    // The header still claims 4048 engine bytes, but only 3000 follow the 552-byte front part.
    blob.resize(552 + 3000); // cut inside the engine state
    const auto contents = parseProcessorState(blob.data(), blob.size());
    ASSERT_TRUE(contents.hasEngineState);
    ASSERT_EQ(contents.engineState.size(), 4048u);
    EXPECT_EQ(std::memcmp(contents.engineState.data(), engine.data(), 3000), 0);
    // The missing 1048 bytes read as zeros, so the state keeps the header's length rather than the
    // number of bytes present.
    for (size_t i = 3000; i < 4048; ++i)
        ASSERT_EQ(contents.engineState[i], 0) << i;
}
