// Buffer routines and the circular buffer: exact values, strides that touch one channel only, gain
// ramps with exact sample counts, and both circular-buffer modes across the ring's wrap.
#include "dsp/BufferUtils.h"
#include "dsp/CircBuffer.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

namespace
{

TEST(Buffers, ScaleAndCopyTouchOnlyTheirSamples)
{
    std::vector<float> stereo =
        signals::interleave({std::vector<float>(4, 1.0f), std::vector<float>(4, 2.0f)});
    // Stride 2 from offset 1 scales only the right channel, so its 2.0 values become 1.0 and the
    // left channel's 1.0 values stay as they are: all eight samples end up equal.
    scaleBuffer(2, stereo.data() + 1, 4, 0.5f);
    EXPECT_EQ(stereo, (std::vector<float>{1, 1, 1, 1, 1, 1, 1, 1}));
    // A count of zero must write nothing, even with a gain of 0, so sample 0 keeps its 1.0.
    scaleBuffer(1, stereo.data(), 0, 0.0f);
    EXPECT_EQ(stereo[0], 1.0f);

    const std::vector<float> source = signals::noise(12);
    std::vector<float> destination(14, 9.0f);
    // The first argument is the channel count: 6 frames of 2 channels copy 12 samples, and
    // destination[12] keeps its 9.0 to prove that no more are written.
    copyBuffer(2, source.data(), destination.data(), 6);
    EXPECT_EQ(std::vector<float>(destination.begin(), destination.begin() + 12), source);
    EXPECT_EQ(destination[12], 9.0f);
    // Overlapping ranges behave like a copy through a temporary.
    std::vector<float> shifted = source;
    // The destination starts one sample after the source, so a forward sample-by-sample copy would
    // repeat source[0] across the whole range.
    copyBuffer(1, shifted.data(), shifted.data() + 1, 11);
    EXPECT_EQ(std::vector<float>(shifted.begin() + 1, shifted.end()),
              std::vector<float>(source.begin(), source.end() - 1));

    // Strided copies: one channel out of an interleaved buffer and back into another position.
    std::vector<float> mono(6, 0.0f);
    // Source stride 2 from offset 1 reads the right channel into a packed mono buffer of 6
    // samples.
    copyBuffer2(2, 1, source.data() + 1, mono.data(), 6);
    EXPECT_EQ(mono, signals::channelOf(source, 2, 1));
    std::vector<float> target(12, 0.0f);
    // This is the reverse direction: packed input scattered at stride 2 into channel 0, with
    // channel 1 left at zero.
    copyBuffer2(1, 2, mono.data(), target.data(), 6);
    EXPECT_EQ(signals::channelOf(target, 2, 0), mono);
    EXPECT_EQ(signals::channelOf(target, 2, 1), std::vector<float>(6, 0.0f));
}

TEST(Buffers, SumTwoBuffers)
{
    const std::vector<float> a = {1, 2, 3, 4};
    const std::vector<float> b = {10, 20, 30, 40, 50, 60, 70, 80};
    std::vector<float> out(4);
    // The strides are 1 for a, 2 for b and 1 for out, so b contributes 10, 30, 50, 70: 1 + 10 =
    // 11, 2 + 30 = 32, and so on. The flag argument 0 means a plain sum.
    sum_two_buffers(1, 2, 1, a.data(), b.data(), out.data(), 0, 4);
    EXPECT_EQ(out, (std::vector<float>{11, 32, 53, 74}));
    // With the flag set to 1 each sum is halved: (1 + 10) / 2 = 5.5.
    sum_two_buffers(1, 2, 1, a.data(), b.data(), out.data(), 1, 4);
    EXPECT_EQ(out, (std::vector<float>{5.5f, 16, 26.5f, 37}));
    std::vector<float> inPlace = a;
    // The output aliases the first input, which needs each sample read before its slot is written.
    sum_two_buffers(1, 1, 1, inPlace.data(), a.data(), inPlace.data(), 0, 4);
    EXPECT_EQ(inPlace, (std::vector<float>{2, 4, 6, 8}));
}

TEST(Buffers, ComputeMaxLevel)
{
    float result = -1.0f;
    const float block[] = {0.1f, -0.7f, 0.5f, 0.9f};
    // Zero samples give 0 both as the return value and in the stored result, which replaces the -1
    // placed there beforehand.
    EXPECT_EQ(computeMaxLevel(1, block, &result, 0), 0.0f);
    EXPECT_EQ(result, 0.0f);
    // Only the first three samples are searched, so 0.9 is excluded and |-0.7| wins.
    EXPECT_EQ(computeMaxLevel(1, block, &result, 3), 0.7f);
    EXPECT_EQ(result, 0.7f);
    // Stride 2 over 2 frames visits 0.1 and 0.5; the offset pointer on the next line visits -0.7
    // and 0.9.
    EXPECT_EQ(computeMaxLevel(2, block, &result, 2), 0.5f) << "one channel of two";
    EXPECT_EQ(computeMaxLevel(2, block + 1, &result, 2), 0.9f);
}

TEST(Buffers, MaxLevelEqualsTheOneSampleAtATimeSearch)
{
    // The search runs in several lanes; it must find exactly what a single running maximum finds, at
    // every length and stride, with NaN, infinities and signed zeros anywhere.
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), -0.0f, 0.0f, -1e-40f};
    std::vector<float> block = signals::noise(64, 0.9, 777);
    // Variant 0 leaves the noise untouched; variants 1 to 6 each insert one special value.
    for (int stride : {1, 2})
        for (int count = 0; count <= 32; ++count)
            for (int variant = 0; variant <= static_cast<int>(std::size(specials)); ++variant)
            {
                std::vector<float> x = block;
                // The special lands on frame (variant * 5) % count, which moves it around. For
                // example, variant 2 with count 7 puts it on frame 3, at index 3 * stride.
                if (variant > 0 && count > 0)
                    x[static_cast<size_t>(((variant * 5) % count) * stride)] = specials[variant - 1];
                // The reference starts from +0 and replaces only on a strict >, so a NaN (every
                // comparison false) never wins, and -0.0f, +0.0f and an empty block all leave +0.
                // The denormal wins only over zeros.
                float expected = 0.0f;
                for (int n = 0; n < count; ++n)
                    if (std::fabs(x[static_cast<size_t>(n * stride)]) > expected)
                        expected = std::fabs(x[static_cast<size_t>(n * stride)]);
                float stored = -1.0f;
                const float found = computeMaxLevel(stride, x.data(), &stored, count);
                // memcmp compares bits, so +0 versus -0 or a NaN result counts as a mismatch where
                // == would not.
                ASSERT_EQ(std::memcmp(&found, &expected, sizeof(float)), 0) << stride << " " << count << " " << variant;
                ASSERT_EQ(std::memcmp(&stored, &expected, sizeof(float)), 0);
            }
}

TEST(Buffers, SteppedScaleRampsByOneThousandthPerSample)
{
    float gain = 0.0f;
    std::vector<float> block(512, 1.0f);
    // Target 1 and starting gain 0 give a step of (1 - 0) / 1000, so sample n is scaled by 0.001 *
    // n. With the flag at 0 the reached gain is not written back.
    steppedScaleBuffer(1, &gain, 0, block.data(), 512, 1.0f);
    EXPECT_EQ(gain, 0.0f) << "not stored without the flag";
    for (int n = 0; n < 512; ++n)
    {
        ASSERT_NEAR(block[size_t(n)], 0.001f * n, 1e-5f) << n;
    }
    std::fill(block.begin(), block.end(), 1.0f);
    // With the flag at 1 the gain after 512 steps of 0.001 is stored: 0.512.
    steppedScaleBuffer(1, &gain, 1, block.data(), 512, 1.0f);
    EXPECT_NEAR(gain, 0.512f, 1e-5f);

    // It stops exactly on the target, also on the way down.
    gain = 2.0f;
    std::vector<float> longBlock(1500, 1.0f);
    // The step is one thousandth of the distance: (0.5 - 2) / 1000 = -0.0015 per sample. The
    // target is reached after 1000 samples and then held for the remaining 500.
    steppedScaleBuffer(1, &gain, 1, longBlock.data(), 1500, 0.5f);
    EXPECT_EQ(gain, 0.5f);
    EXPECT_EQ(longBlock[1499], 0.5f);
    EXPECT_NEAR(longBlock[1], 2.0f - 0.0015f, 1e-6f);

    // Stereo: the same state for both channels, stored with the last, gives both the same ramp.
    gain = 1.0f;
    std::vector<float> stereo(2 * 100, 1.0f);
    // The first call leaves the gain at 1, so the right channel starts from the same state. A step
    // of (3 - 1) / 1000 over 100 frames ends at 1.2.
    steppedScaleBuffer(2, &gain, 0, stereo.data(), 100, 3.0f);
    steppedScaleBuffer(2, &gain, 1, stereo.data() + 1, 100, 3.0f);
    EXPECT_EQ(signals::channelOf(stereo, 2, 0), signals::channelOf(stereo, 2, 1));
    EXPECT_NEAR(gain, 1.2f, 1e-5f);

    // Already on target: plain scaling.
    std::vector<float> flat(8, 2.0f);
    // Gain equal to target gives a zero step, so every sample gets the same factor of 1.2.
    steppedScaleBuffer(1, &gain, 1, flat.data(), 8, gain);
    EXPECT_EQ(flat, std::vector<float>(8, 2.0f * gain));
}

TEST(Buffers, MidSideAndMono)
{
    const std::vector<float> input = signals::noise(2 * 64, 0.9, 8);
    std::vector<float> x = input;
    // Each interleaved pair becomes mid = (L + R) / 2 and side = (L - R) / 2, in place.
    msencode(x.data(), 64);
    for (int n = 0; n < 64; ++n)
    {
        ASSERT_EQ(x[size_t(2 * n)], (input[size_t(2 * n)] + input[size_t(2 * n + 1)]) * 0.5f);
        ASSERT_EQ(x[size_t(2 * n + 1)], (input[size_t(2 * n)] - input[size_t(2 * n + 1)]) * 0.5f);
    }
    std::vector<float> unity = x;
    // (M + S) gives back L and (M - S) gives back R; the decode scales these by its gains and
    // halves them, so gains of 2 restore the input.
    msdecode(unity.data(), 64, 1.0f, 1.0f);
    msdecode(x.data(), 64, 2.0f, 2.0f);
    for (size_t i = 0; i < input.size(); ++i)
    {
        ASSERT_NEAR(unity[i], input[i] * 0.5f, 1e-7f) << "encode + decode at unit gains halves";
        ASSERT_NEAR(x[i], input[i], 2e-7f) << "gains of 2 restore";
    }

    std::vector<float> mono = {1, 3, -2, 4, 0.5f, 0.5f, 8, 0};
    // Each frame's two samples are replaced by their average: (1 + 3) / 2 = 2 and (-2 + 4) / 2 =
    // 1.
    stereo_to_mono(mono.data(), 4);
    EXPECT_EQ(mono, (std::vector<float>{2, 2, 1, 1, 0.5f, 0.5f, 4, 4}));

    std::vector<float> packed = {1, 3, -2, 4, 0.5f, 0.5f, 8, 0};
    // The four averages are packed into the first four slots, and the second half keeps its old
    // values.
    stereo_to_mono2(packed.data(), 4);
    EXPECT_EQ(packed, (std::vector<float>{2, 1, 0.5f, 4, 0.5f, 0.5f, 8, 0}));
}

// ---------------------------------------------------------------------------------------------------
// Circular buffer

std::vector<float> ramp(int start, int count)
{
    // Consecutive distinct values make any dropped, repeated or misplaced sample show up in a
    // comparison.
    std::vector<float> out(static_cast<size_t>(count));
    for (int n = 0; n < count; ++n)
    {
        out[size_t(n)] = static_cast<float>(start + n);
    }
    return out;
}

class CircBufferTest : public ::testing::Test
{
  protected:
    // The record holds 32 KiB: keep it off the stack.
    std::unique_ptr<CircBuffer> buffer = std::make_unique<CircBuffer>();
};

TEST_F(CircBufferTest, NormalModeWaitsForEnoughData)
{
    CircBufferInit(buffer.get(), 256);
    std::vector<float> out(256, 5.0f);
    // A read that cannot be served returns 0 and zero-fills the output, replacing the 5.0 values.
    EXPECT_EQ(CircBufferGetSamples(buffer.get(), out.data(), 256, 1), 0);
    EXPECT_EQ(out, std::vector<float>(256, 0.0f));

    const std::vector<float> first = ramp(1, 200);
    CircBufferAddSamples(buffer.get(), first.data(), 200, 1);
    EXPECT_EQ(buffer->ready, 0);
    // 200 of the 256 needed samples: still not ready, and the failed read leaves the read index in
    // place.
    EXPECT_EQ(CircBufferGetSamples(buffer.get(), out.data(), 256, 1), 0);
    EXPECT_EQ(getReadWriteDiff(buffer.get()), 200) << "nothing consumed";

    const std::vector<float> second = ramp(201, 56);
    // The total reaches 256, the size passed to init, which sets ready.
    CircBufferAddSamples(buffer.get(), second.data(), 56, 1);
    EXPECT_EQ(buffer->ready, 1);
    EXPECT_EQ(CircBufferGetSamples(buffer.get(), out.data(), 256, 1), 1);
    EXPECT_EQ(out, ramp(1, 256));
    EXPECT_EQ(getReadWriteDiff(buffer.get()), 0);
    // Once drained, even a single-sample read fails, so availability is checked on every read.
    EXPECT_EQ(CircBufferGetSamples(buffer.get(), out.data(), 1, 1), 0);

    // Strided reads and writes: one channel of interleaved audio.
    const std::vector<float> stereo = signals::interleave({ramp(1000, 300), ramp(2000, 300)});
    // The right channel goes in and comes back out into channel 0 of the target, whose channel 1
    // stays zero.
    CircBufferAddSamples(buffer.get(), stereo.data() + 1, 300, 2);
    std::vector<float> target(600, 0.0f);
    EXPECT_EQ(CircBufferGetSamples(buffer.get(), target.data(), 300, 2), 1);
    EXPECT_EQ(signals::channelOf(target, 2, 0), ramp(2000, 300));
    EXPECT_EQ(signals::channelOf(target, 2, 1), std::vector<float>(300, 0.0f));
}

// Host blocks of one size in, frames of another size out: every sample comes out once, in order,
// across many wraps of the ring.
TEST_F(CircBufferTest, DecouplesBlockSizesAcrossTheWrap)
{
    CircBufferInit(buffer.get(), 512);
    int written = 0;
    int read = 0;
    std::vector<float> frame(512);
    // One cycle writes 1605 samples, and 700 exceeds the 512-sample frame, so a single host block
    // can release more than one frame.
    const int hostSizes[] = {100, 37, 511, 1, 700, 256};
    for (int block = 0; block < 300; ++block)
    {
        const int n = hostSizes[block % 6];
        const std::vector<float> input = ramp(written, n);
        CircBufferAddSamples(buffer.get(), input.data(), n, 1);
        written += n;
        // Draining whenever 512 are buffered keeps the fill below 512 + 700 = 1212, well inside
        // the ring.
        while (getReadWriteDiff(buffer.get()) >= 512)
        {
            ASSERT_EQ(CircBufferGetSamples(buffer.get(), frame.data(), 512, 1), 1);
            ASSERT_EQ(frame, ramp(read, 512)) << "at sample " << read;
            read += 512;
        }
    }
    // 50 cycles write 80250 samples and 156 frames read 79872, more than four trips around the
    // ring.
    EXPECT_GT(read, 4 * kCircBufferLength);
}

TEST_F(CircBufferTest, DelayModeTrailsTheWriterBySize)
{
    CircBufferInit(buffer.get(), 1000);
    CircBufferSetDelayMode(buffer.get(), 1);
    std::vector<float> out(512);
    const std::vector<float> head = ramp(1, 999);
    CircBufferAddSamples(buffer.get(), head.data(), 999, 1);
    EXPECT_EQ(CircBufferGetSamples(buffer.get(), out.data(), 512, 1), 0);

    const std::vector<float> next = ramp(1000, 100);
    CircBufferAddSamples(buffer.get(), next.data(), 100, 1);
    EXPECT_EQ(buffer->ready, 1);
    EXPECT_EQ(CircBufferGetSamples(buffer.get(), out.data(), 512, 1), 1);
    EXPECT_EQ(out, ramp(1, 512)) << "the first samples read are the first written";

    // No availability check once ready: 587 samples are left, 512 more can be read, and then 512 again
    // although only 75 of them were written (the rest is whatever the ring held).
    EXPECT_EQ(CircBufferGetSamples(buffer.get(), out.data(), 512, 1), 1);
    EXPECT_EQ(out, ramp(513, 512));
    EXPECT_EQ(CircBufferGetSamples(buffer.get(), out.data(), 512, 1), 1);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 75), ramp(1025, 75));

    // Changing the size moves the reader back to write index - size.
    CircBufferSetSize(buffer.get(), 300);
    EXPECT_EQ(CircBufferGetSize(buffer.get()), 300);
    EXPECT_EQ(getReadWriteDiff(buffer.get()), 300);
    EXPECT_EQ(CircBufferGetSamples(buffer.get(), out.data(), 300, 1), 1);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 300), ramp(800, 300));

    // Across the start of the ring the read index wraps to the end.
    CircBufferReset(buffer.get());
    EXPECT_EQ(buffer->ready, 0);
    EXPECT_EQ(buffer->size, 300);
    EXPECT_EQ(buffer->delayMode, 1);
    const std::vector<float> refill = ramp(5000, 400);
    CircBufferAddSamples(buffer.get(), refill.data(), 400, 1);
    // The writer is at 400, so 400 - 1000 = -600 wraps to kCircBufferLength - 600.
    CircBufferSetSize(buffer.get(), 1000);
    EXPECT_EQ(buffer->readIndex, kCircBufferLength - 600);
    EXPECT_EQ(getReadWriteDiff(buffer.get()), 1000);
}

TEST_F(CircBufferTest, SizesOutsideTheRingStayInside)
{
    // The size exceeds the ring, so no amount of data can reach it.
    CircBufferInit(buffer.get(), kCircBufferLength + 100);
    const std::vector<float> input = ramp(0, 3 * kCircBufferLength);
    CircBufferAddSamples(buffer.get(), input.data(), 3 * kCircBufferLength, 1);
    EXPECT_EQ(buffer->ready, 0) << "a size above 8192 never becomes ready";
    std::vector<float> out(16, 1.0f);
    EXPECT_EQ(CircBufferGetSamples(buffer.get(), out.data(), 16, 1), 0);

    // On a ready delay-mode buffer, out-of-range sizes keep the read index inside the ring.
    CircBufferInit(buffer.get(), 10);
    CircBufferSetDelayMode(buffer.get(), 1);
    CircBufferAddSamples(buffer.get(), input.data(), 20, 1);
    // The cases are too large for the ring, several times its length, and negative. After each one
    // the read index must stay a valid ring index and reads must still succeed.
    for (int size : {kCircBufferLength + 5000, 3 * kCircBufferLength, -7})
    {
        SCOPED_TRACE(size);
        CircBufferSetSize(buffer.get(), size);
        EXPECT_GE(buffer->readIndex, 0);
        EXPECT_LT(buffer->readIndex, kCircBufferLength);
        EXPECT_EQ(CircBufferGetSamples(buffer.get(), out.data(), 16, 1), 1);
    }
}

} // namespace
