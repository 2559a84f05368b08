#include "dsp/BufferUtils.h"

#include "dsp/GainRamp.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// Sample screening on the bit patterns. Adding (256 - e0) << 23 to a float's exponent bits carries
// into the sign bit exactly when its exponent field is e0 or more: 255 marks NaN and the infinities.
// Integer work only, in fixed-length chunks without branches: the compiler vectorises the inner loop
// at -O2 and no float is touched.
constexpr uint32_t kSignBit = 0x80000000u;
constexpr uint32_t carryFromExponent(uint32_t e0)
{
    return (256u - e0) << 23;
}
constexpr uint32_t kNonFiniteCarry = carryFromExponent(255);
// Input samples of 2^32 (+193 dBFS) or more are as broken as infinite ones, and far enough below the
// float range that no gain of the chain can overflow them.
constexpr uint32_t kBrokenInputCarry = carryFromExponent(127 + 32);

template <uint32_t kCarry> inline uint32_t exponentCarry(const float* sample)
{
    uint32_t bits;
    std::memcpy(&bits, sample, sizeof(bits));
    return (bits & 0x7f800000u) + kCarry;
}

template <uint32_t kCarry> bool noneAtOrAbove(const float* samples, int count)
{
    constexpr int kChunk = 16;
    uint32_t carry = 0;
    int i = 0;
    for (; i + kChunk <= count; i += kChunk)
        for (int k = 0; k < kChunk; ++k)
            carry |= exponentCarry<kCarry>(samples + i + k);
    for (; i < count; ++i)
        carry |= exponentCarry<kCarry>(samples + i);
    return (carry & kSignBit) == 0;
}
} // namespace

void scaleBuffer(int stride, float* buffer, int count, float gain)
{
    for (int n = 0; n < count; ++n)
    {
        buffer[n * stride] *= gain;
    }
}

void steppedScaleBuffer(int stride, float* gain, int store, float* buffer, int count, float target)
{
    GainRamp ramp = GainRamp::towards(*gain, target);
    for (int n = 0; n < count; ++n)
    {
        buffer[n * stride] *= ramp.current;
        ramp.advance();
    }
    if (store)
    {
        *gain = ramp.current;
    }
}

void copyBuffer(int channels, const float* source, float* destination, int frames)
{
    const int count = channels * frames;
    if (count > 0)
    {
        std::memmove(destination, source, sizeof(float) * static_cast<size_t>(count));
    }
}

void copyBuffer2(int sourceStride, int destinationStride, const float* source, float* destination, int count)
{
    for (int n = 0; n < count; ++n)
    {
        destination[n * destinationStride] = source[n * sourceStride];
    }
}

void sum_two_buffers(int strideA, int strideB, int strideOut, const float* a, const float* b, float* out,
                     int average, int count)
{
    if (average)
    {
        for (int n = 0; n < count; ++n)
        {
            out[n * strideOut] = (a[n * strideA] + b[n * strideB]) * 0.5f;
        }
    }
    else
    {
        for (int n = 0; n < count; ++n)
        {
            out[n * strideOut] = a[n * strideA] + b[n * strideB];
        }
    }
}

float computeMaxLevel(int stride, const float* buffer, float* result, int count)
{
    // Four running maxima instead of one, so the comparisons do not wait on each other. The largest
    // magnitude does not depend on the order it is searched in (NaN never wins a comparison either
    // way), so the result is the one-accumulator loop's to the bit.
    constexpr int kLanes = 4;
    float lanes[kLanes] = {0.0f, 0.0f, 0.0f, 0.0f};
    int n = 0;
    for (; n + kLanes <= count; n += kLanes)
    {
        for (int k = 0; k < kLanes; ++k)
        {
            const float magnitude = std::fabs(buffer[(n + k) * stride]);
            lanes[k] = magnitude > lanes[k] ? magnitude : lanes[k];
        }
    }
    float peak = 0.0f;
    for (; n < count; ++n)
    {
        const float magnitude = std::fabs(buffer[n * stride]);
        peak = magnitude > peak ? magnitude : peak;
    }
    for (float lane : lanes)
        peak = lane > peak ? lane : peak;
    *result = peak;
    return peak;
}

void msencode(float* buffer, int frames)
{
    for (int n = 0; n < frames; ++n)
    {
        const float left = buffer[2 * n];
        const float right = buffer[2 * n + 1];
        buffer[2 * n] = (left + right) * 0.5f;
        buffer[2 * n + 1] = (left - right) * 0.5f;
    }
}

void msdecode(float* buffer, int frames, float midGain, float sideGain)
{
    for (int n = 0; n < frames; ++n)
    {
        const float mid = buffer[2 * n] * midGain;
        const float side = buffer[2 * n + 1] * sideGain;
        buffer[2 * n] = (mid + side) * 0.5f;
        buffer[2 * n + 1] = (mid - side) * 0.5f;
    }
}

void stereo_to_mono(float* buffer, int frames)
{
    for (int n = 0; n < frames; ++n)
    {
        const float mono = (buffer[2 * n] + buffer[2 * n + 1]) * 0.5f;
        buffer[2 * n] = mono;
        buffer[2 * n + 1] = mono;
    }
}

void stereo_to_mono2(float* buffer, int frames)
{
    // Ascending order never overwrites a frame before it is read: i <= 2i.
    for (int n = 0; n < frames; ++n)
    {
        buffer[n] = (buffer[2 * n] + buffer[2 * n + 1]) * 0.5f;
    }
}

bool allSamplesFinite(const float* samples, int count)
{
    return noneAtOrAbove<kNonFiniteCarry>(samples, count);
}

bool silenceBrokenSamples(float* samples, int count)
{
    if (noneAtOrAbove<kBrokenInputCarry>(samples, count))
        return false;
    for (int i = 0; i < count; ++i)
        if ((exponentCarry<kBrokenInputCarry>(samples + i) & kSignBit) != 0)
            samples[i] = 0.0f;
    return true;
}
