// Broken audio never leaves the engine: a NaN, infinite or absurdly large input sample is heard as a
// zero sample and nothing else changes, and an instance whose state has gone non-finite forgets its
// audio history within the block where that shows, then plays on normally.
#include "modules/MultiBandState.h"
#include "support/EngineFixture.h"
#include "support/Signals.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace
{
constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kFrames = 512;
constexpr int kBlocks = 8;
// Eight blocks with the fault in block 3: three clean blocks come before it and four after, to
// show that playback goes on.
constexpr int kBadBlock = 3;
// Instances 4 and 13 are twins: they load the same profile and get the same input except where a
// case differs on purpose, so their outputs can be compared bit for bit.
constexpr int kTwinA = 4;
constexpr int kTwinB = 13;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<float> noiseBlock(int block)
{
    // Each block uses its own pair of seeds (block 3 uses 706 and 707), so the channels differ
    // from each other and from block to block, while both twins get the same block.
    return signals::interleave({signals::noise(kFrames, 0.5, 700u + 2u * static_cast<uint32_t>(block)),
                                signals::noise(kFrames, 0.5, 701u + 2u * static_cast<uint32_t>(block))});
}

float negativeNaN()
{
    // Negating a quiet NaN gives a NaN with the sign bit set, a different bit pattern that the
    // screening must also catch.
    return -kNaN;
}

float signallingNaN()
{
    const uint32_t bits = 0x7fa00001u;
    float x;
    // memcpy puts the bit pattern into the float without a float conversion that could alter it.
    std::memcpy(&x, &bits, sizeof(x));
    return x;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    // Compares bit patterns, not values, so +0 and -0 count as different and so do two different
    // NaNs; sizes are compared first so memcmp never reads past the shorter vector.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

void expectMetersFinite(int instance)
{
    const MetersBlock* meters = VYKCommGetMeters(instance);
    for (int m = 0; m < kNumMeters; ++m)
        EXPECT_TRUE(std::isfinite(meters->values[m])) << "meter " << m;
}

class NonFiniteAudio : public EngineTest
{
  protected:
    // Brings both twins to the same start: profile loaded, rate set and audio history cleared.
    static void loadTwins(int profile)
    {
        for (int instance : {kTwinA, kTwinB})
        {
            ASSERT_EQ(VYKLoadProfile(profile, instance, nullptr), 0);
            VykSetSampleRate(instance, kRate);
            VykResetAudio(instance);
        }
    }
};

// Which samples of the bad block are broken, and with what.
struct BadSamples
{
    const char* name;
    // Even indices are left-channel and odd indices right-channel samples. For example, 2 * 300 +
    // 1 is frame 300 on the right, and 2 * kFrames - 1 is the last sample of the block.
    std::vector<std::pair<int, float>> samples; // interleaved index, value
};
} // namespace

TEST_F(NonFiniteAudio, BrokenInputSamplesAreHeardAsZeros)
{
    const std::vector<BadSamples> cases = {
        {"one NaN", {{17, kNaN}}},
        {"one +inf", {{17, kInf}}},
        {"one -inf", {{2 * 300 + 1, -kInf}}},
        {"last sample NaN", {{2 * kFrames - 1, kNaN}}},
        {"NaNs of every kind and both infinities, both channels",
         {{0, kNaN}, {1, negativeNaN()}, {64, signallingNaN()}, {65, kInf}, {400, -kInf}, {401, kNaN}}},
        {"absurdly large finite samples", {{10, 1e30f}, {11, -3e38f}, {500, 4294967296.0f}}},
    };
    for (int profile : {0, 7, 15})
    {
        for (const BadSamples& bad : cases)
        {
            SCOPED_TRACE("profile " + std::to_string(profile) + ", " + bad.name);
            // Reloading for each case keeps one case from inheriting another's history.
            loadTwins(profile);
            std::vector<float> lastOutput;
            for (int block = 0; block < kBlocks; ++block)
            {
                SCOPED_TRACE("block " + std::to_string(block));
                std::vector<float> broken = noiseBlock(block);
                std::vector<float> zeroed = broken;
                if (block == kBadBlock)
                {
                    for (const auto& [index, value] : bad.samples)
                    {
                        broken[static_cast<size_t>(index)] = value;
                        // Twin B gets the same block with every broken sample replaced by zero,
                        // which is what twin A is expected to hear.
                        zeroed[static_cast<size_t>(index)] = 0.0f;
                    }
                }
                // Processing is in place, so afterwards the vectors hold the outputs.
                process(kTwinA, broken, kChannels);
                process(kTwinB, zeroed, kChannels);
                ASSERT_EQ(signals::firstOutOfBounds(broken, 4.0f), -1);
                // Matching bits on every block, including the blocks after the bad one, show that
                // a broken sample acted exactly as a zero and left no trace in the state.
                ASSERT_TRUE(sameBits(broken, zeroed));
                lastOutput = broken;
            }
            expectMetersFinite(kTwinA);
            // A recovery count of zero means the fault never reached the state; the state-recovery
            // path is exercised by a later test.
            EXPECT_EQ(gVykInstances[kTwinA].nonFiniteRecoveries, 0) << "screened at the input";
            // Output still above 0.01 RMS at the end shows that the instance keeps playing.
            EXPECT_GT(signals::rms(lastOutput), 0.01);
        }
    }
}

TEST_F(NonFiniteAudio, WholeBlockOfNaNIsSilenceAndTheNextBlockPlays)
{
    loadTwins(0);
    std::vector<float> a;
    for (int block = 0; block < 4; ++block)
    {
        a = noiseBlock(block);
        std::vector<float> b = a;
        if (block == 1)
        {
            // Block 1 is entirely NaN on A and all zeros on B, and the later blocks must still
            // match bit for bit.
            std::fill(a.begin(), a.end(), kNaN);
            std::fill(b.begin(), b.end(), 0.0f);
        }
        process(kTwinA, a, kChannels);
        process(kTwinB, b, kChannels);
        ASSERT_TRUE(sameBits(a, b)) << "block " << block;
        ASSERT_EQ(signals::firstOutOfBounds(a, 4.0f), -1);
    }
    // After the loop, a holds the output of the last block.
    EXPECT_GT(signals::rms(a), 0.01);
}

// A state that has gone non-finite (here filter and delay histories of every band) shows up in the
// output within the block; that block leaves as silence, the instance forgets its audio history, and
// from the next block on it sounds exactly like a twin that was reset at the same point.
TEST_F(NonFiniteAudio, NonFiniteStateIsForgottenWithinTheBlockItShowsIn)
{
    for (int profile : {0, 7})
    {
        SCOPED_TRACE("profile " + std::to_string(profile));
        loadTwins(profile);
        // Recoveries are counted relative to this value, so the test does not assume the counter
        // starts at zero.
        const int recoveriesBefore = gVykInstances[kTwinA].nonFiniteRecoveries;
        std::vector<float> a;
        for (int block = 0; block < kBlocks; ++block)
        {
            SCOPED_TRACE("block " + std::to_string(block));
            if (block == kBadBlock)
            {
                // Only twin A's multi-band state is poisoned, just before block 3: the filter
                // outputs, look-ahead memory and limiter delay of every band and channel.
                MultiBandInstance* mb = MultiBandGetInstanceState(kTwinA);
                ASSERT_NE(mb, nullptr);
                for (MultiBandBand& band : mb->bands)
                {
                    for (int ch = 0; ch < kMultiBandChannels; ++ch)
                    {
                        for (LinkwitzRileyState* states :
                             {band.highPassAState, band.lowPassAState, band.highPassBState, band.lowPassBState})
                            states[ch].y1 = kNaN;
                        std::fill(std::begin(band.lookAhead[ch].memory), std::end(band.lookAhead[ch].memory),
                                  kInf);
                        std::fill(std::begin(band.limiterState.delay[ch]), std::end(band.limiterState.delay[ch]),
                                  kNaN);
                    }
                }
            }
            a = noiseBlock(block);
            std::vector<float> b = a;
            process(kTwinA, a, kChannels);
            process(kTwinB, b, kChannels);
            ASSERT_EQ(signals::firstOutOfBounds(a, 4.0f), -1);
            if (block == kBadBlock)
            {
                EXPECT_EQ(signals::peak(a), 0.0);
                // A block silenced by recovery must leave the silence count at zero.
                EXPECT_EQ(gVykInstances[kTwinA].silenceCount, 0); // the block is not counted as silent
                EXPECT_EQ(gVykInstances[kTwinA].nonFiniteRecoveries, recoveriesBefore + 1);
                expectMetersFinite(kTwinA);
                // Resetting B after the bad block gives it a fresh history at the point where A
                // forgot its own; continue skips the comparison for this block only.
                VykResetAudio(kTwinB);
                continue;
            }
            ASSERT_TRUE(sameBits(a, b));
        }
        EXPECT_GT(signals::rms(a), 0.01);
        // Exactly one recovery over the whole run: the blocks after the bad one needed none.
        EXPECT_EQ(gVykInstances[kTwinA].nonFiniteRecoveries, recoveriesBefore + 1);
    }
}

TEST_F(NonFiniteAudio, NonFiniteSubwooferBufferIsSilencedToo)
{
    loadTwins(0);
    std::vector<float> block = noiseBlock(0);
    // The subwoofer buffer holds one float per frame, all NaN.
    std::vector<float> aux(kFrames, kNaN);
    // A bypassed engine leaves the subwoofer buffer as the caller gave it.
    VykSetBypass(kTwinA, 1);
    // The arguments are the interleaved main buffer, the subwoofer buffer, the frame count and the
    // channel count.
    VykProcess(kTwinA, block.data(), aux.data(), kFrames, kChannels);
    EXPECT_EQ(signals::firstOutOfBounds(aux, 0.0f), -1);
    EXPECT_EQ(signals::firstOutOfBounds(block, 0.0f), -1);
}
