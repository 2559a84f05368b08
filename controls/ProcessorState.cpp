/*
 * Writes the header layout of the host-state blob and reads all three layouts, picking one by blob
 * size alone. A blob of up to kEngineRecordSize bytes is a bare engine state. Up to
 * kLegacyProcessorStateMaxSize bytes it is the headerless layout, with indices at offsets 0 and 4
 * and the path at 8. Anything longer is the header layout, with a float length at 0, indices at 32
 * and 36 and the path at 40. Integers and the float are copied with memcpy in the host's byte
 * order. Every engine part passes through takeEngineState, which applies the same size bounds.
 */
#include "ProcessorState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
void putInt(std::vector<unsigned char>& blob, size_t offset, int32_t value)
{
    std::memcpy(blob.data() + offset, &value, 4);
}

int32_t getInt(const unsigned char* bytes, size_t offset)
{
    int32_t value;
    std::memcpy(&value, bytes + offset, 4);
    return value;
}

// Longest prefix of at most `limit` bytes that does not end inside a multi-byte UTF-8 sequence.
size_t utf8PrefixLength(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    size_t length = limit;
    // This walks back over continuation bytes, starting from the first byte past the cut. With
    // limit 511 and a two-byte character at 510..511, text[511] is a continuation byte, so length
    // drops to 510 and the split character is dropped whole.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    return length;
}

std::string readPathField(const unsigned char* field)
{
    size_t length = 0;
    // A field with no NUL ends at its 512th byte.
    while (length < kProcessorStatePathField && field[length] != 0)
        ++length;
    return std::string(reinterpret_cast<const char*>(field), length);
}

void takeEngineState(ProcessorStateContents& contents, const unsigned char* part, size_t available,
                     size_t declared)
{
    // Sizes outside the bounds leave hasEngineState false and engineState empty.
    if (declared < kEngineRecordSize || declared > kMaxEngineStateSize)
        return;
    // assign zero-fills the buffer, so any declared bytes beyond those present stay zero.
    contents.engineState.assign(declared, 0);
    std::memcpy(contents.engineState.data(), part, std::min(available, declared));
    contents.hasEngineState = true;
}
} // namespace

std::vector<unsigned char> buildProcessorState(const void* engineState, int engineStateSize, int fileProfileIndex,
                                               int embeddedProfileIndex, const std::string& profileFilePath)
{
    const size_t engineBytes = engineStateSize > 0 ? static_cast<size_t>(engineStateSize) : 0;
    // The size is the header plus the engine part plus the 4-byte trailer. Zero-initialising gives
    // the padding bytes, and with at most 511 path bytes copied the path always keeps its NUL.
    std::vector<unsigned char> blob(kProcessorStateHeaderSize + engineBytes + 4, 0);
    const float length = static_cast<float>(engineBytes);
    std::memcpy(blob.data(), &length, 4);
    putInt(blob, 32, fileProfileIndex);
    putInt(blob, 36, embeddedProfileIndex);
    const size_t pathBytes = utf8PrefixLength(profileFilePath, kProcessorStatePathField - 1);
    std::memcpy(blob.data() + 40, profileFilePath.data(), pathBytes);
    if (engineBytes > 0)
        std::memcpy(blob.data() + kProcessorStateHeaderSize, engineState, engineBytes);
    putInt(blob, kProcessorStateHeaderSize + engineBytes, kProcessorStateTrailer);
    return blob;
}

ProcessorStateContents parseProcessorState(const void* data, size_t size)
{
    ProcessorStateContents contents;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr || size == 0)
        return contents;

    // Since takeEngineState refuses anything below kEngineRecordSize, only a blob of exactly 2048
    // bytes yields a state here.
    if (size <= kEngineRecordSize)
    {
        takeEngineState(contents, bytes, size, size);
        return contents;
    }

    contents.hasProfileFields = true;
    if (size <= kLegacyProcessorStateMaxSize)
    {
        contents.fileProfileIndex = getInt(bytes, 0);
        contents.embeddedProfileIndex = getInt(bytes, 4);
        contents.profileFilePath = readPathField(bytes + 8);
        // That is 520 bytes, so a blob of 2568 bytes leaves a 2048-byte part. Sizes from 2049 to
        // 2567 leave a part too short, so the profile fields are read but no engine state.
        const size_t partOffset = 8 + kProcessorStatePathField;
        takeEngineState(contents, bytes + partOffset, size - partOffset, size - partOffset);
        return contents;
    }

    float declaredLength;
    std::memcpy(&declaredLength, bytes, 4);
    contents.fileProfileIndex = getInt(bytes, 32);
    contents.embeddedProfileIndex = getInt(bytes, 36);
    contents.profileFilePath = readPathField(bytes + 40);
    // Truncation as the format defines it; NaN and negative lengths name no engine state.
    const bool usable = std::isfinite(declaredLength) && declaredLength >= 0.0f &&
                        declaredLength <= static_cast<float>(kMaxEngineStateSize);
    if (usable)
        takeEngineState(contents, bytes + kProcessorStateHeaderSize, size - kProcessorStateHeaderSize,
                        static_cast<size_t>(declaredLength));
    return contents;
}
