// The module's block path against a plain reference built from the dsp routines: every output sample,
// every meter and every band's filter, envelope, limiter and delay-line state must be bit-identical,
// over crossover modes, band types, slopes, ramps, mono and stereo and blocks of 0 to 2048 frames.
#include "MultiBandReference.h"
#include "MultiBandTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace
{
using namespace multiband;

// One parameter set for the block-path test: a setup edit applied once before the reference is
// copied, an optional setter run before every block, and whether the virtual bass and subwoofer
// must visibly act.
struct BlockPathCase
{
    std::string name;
    // Interleaved channel count, 1 or 2, used both for building the input and for every processing
    // call.
    int channels;
    std::function<void(MasterBlock&)> edit;
    std::function<void(int block)> betweenBlocks; // single setters applied before block `block`
    bool virtualBassAndSubwoofer = false;          // the case must move the gain and reach the subwoofer
};

// Loud, varied material: noise under a slow swell plus low and high tones, peaking near 1.6, so that
// compressors, limiters and clippers all work.
std::vector<float> makeInput(int frames, int channels)
{
    std::vector<float> input(static_cast<size_t>(frames * channels));
    const std::vector<float> noise = signals::noise(frames * channels, 0.6, 4242u);
    for (int n = 0; n < frames; ++n)
    {
        const double t = static_cast<double>(n) / kRate;
        // The swell runs between 0.2 and 1.0, and the absolute value of a 1.5 Hz sine repeats
        // every third of a second, so levels keep crossing thresholds in both directions.
        const double swell = 0.2 + 0.8 * std::fabs(std::sin(2.0 * signals::kPi * 1.5 * t));
        for (int ch = 0; ch < channels; ++ch)
        {
            // Channel 0 gets 55 Hz and channel 1 gets 75 Hz, so the two channels of a stereo case
            // never carry identical material.
            const double tone = 0.5 * std::sin(2.0 * signals::kPi * (55.0 + 20.0 * ch) * t) +
                                0.3 * std::sin(2.0 * signals::kPi * 3100.0 * t);
            input[n * channels + ch] = static_cast<float>(swell * (tone + noise[n * channels + ch]));
        }
    }
    return input;
}

// Block sizes from a fixed sequence, including the extremes.
std::vector<int> blockSizes(int count)
{
    // The first six sizes cover an empty block, a single frame, the largest block, and both sides
    // of 64.
    std::vector<int> sizes = {0, 1, kMaxFrames, 64, 63, 65};
    uint32_t seed = 99u;
    while (static_cast<int>(sizes.size()) < count)
    {
        // 32-bit linear congruential step. Unsigned wraparound makes the sequence the same on
        // every run, so failures reproduce.
        seed = seed * 1664525u + 1013904223u;
        // Drops the weakest low bits and maps into 0..kMaxFrames inclusive, so further empty and
        // full-size blocks can occur.
        sizes.push_back(static_cast<int>((seed >> 8) % (kMaxFrames + 1)));
    }
    return sizes;
}

class BlockPath : public MultiBandTest, public ::testing::WithParamInterface<BlockPathCase>
{
};

TEST_P(BlockPath, MatchesThePlainReferenceBitForBit)
{
    const BlockPathCase& c = GetParam();
    apply(c.edit);

    // Byte copy of the module's instance after the edit. The reference starts from exactly the
    // same settings and running state, and from then on is advanced only by the reference routine.
    auto reference = std::make_unique<MultiBandInstance>();
    std::memcpy(static_cast<void*>(reference.get()), &state(), sizeof(MultiBandInstance));
    MetersBlock referenceMeters = meters();

    // The input is exactly as long as the 40 blocks together, so the blocks tile it with no gap or
    // overlap.
    const std::vector<int> sizes = blockSizes(40);
    int total = 0;
    for (int size : sizes)
        total += size;
    const std::vector<float> input = makeInput(total, c.channels);
    // Both sides process in place, so each starts as a copy of the input.
    std::vector<float> output = input;
    std::vector<float> expected = input;
    // Prefilled with 1.0 rather than zero, so a frame that one side writes and the other leaves
    // alone shows up as a mismatch.
    std::vector<float> sub(kMaxFrames, 1.0f);
    std::vector<float> expectedSub(kMaxFrames, 1.0f);

    int start = 0;
    // Starts at 1.0, so the later check passes only if the gain actually rose above unity in some
    // block.
    float largestGain = 1.0f;
    float subwooferPeak = 0.0f;
    for (int block = 0; block < static_cast<int>(sizes.size()); ++block)
    {
        SCOPED_TRACE("block " + std::to_string(block) + " of " + std::to_string(sizes[block]) + " frames");
        if (c.betweenBlocks)
        {
            // Apply the same setter to both sides: run it on the module, then carry the settings (not the
            // running state) over to the reference by running it there too.
            auto saved = std::make_unique<MultiBandInstance>();
            // The setters address only kInstance. The module's state is parked, the reference is
            // swapped into the module's slot and edited, then copied back out. Only after the
            // module is restored does the setter run again, on the module itself.
            std::memcpy(static_cast<void*>(saved.get()), &state(), sizeof(MultiBandInstance));
            std::memcpy(static_cast<void*>(&state()), reference.get(), sizeof(MultiBandInstance));
            c.betweenBlocks(block);
            std::memcpy(static_cast<void*>(reference.get()), &state(), sizeof(MultiBandInstance));
            std::memcpy(static_cast<void*>(&state()), saved.get(), sizeof(MultiBandInstance));
            c.betweenBlocks(block);
        }
        const int frames = sizes[block];
        // Offsets are in frames, scaled by the channel count to reach the interleaved sample
        // position.
        float* samples = output.data() + static_cast<size_t>(start) * c.channels;
        float* expectedSamples = expected.data() + static_cast<size_t>(start) * c.channels;
        // Odd blocks pass the subwoofer buffer and even blocks pass null, so the path without a
        // buffer alternates with the path that writes one. Each odd block writes from the buffer's
        // start, not from `start`.
        float* aux = block % 2 ? sub.data() : nullptr;
        float* expectedAux = block % 2 ? expectedSub.data() : nullptr;

        // The reference meters are reset from the module before every block, so each block's meter
        // comparison starts from equal values.
        referenceMeters = meters();
        VykMultiBandCompress(kInstance, samples, aux, frames, c.channels);
        referenceMultiBandCompress(*reference, referenceMeters, expectedSamples, expectedAux, frames,
                                   c.channels);

        // Compared with memcmp, so the match must be bitwise, including the sign of zero. A
        // zero-frame block compares nothing.
        ASSERT_EQ(std::memcmp(samples, expectedSamples, sizeof(float) * frames * c.channels), 0);
        ASSERT_EQ(std::memcmp(&meters(), &referenceMeters, sizeof(MetersBlock)), 0);
        // The whole buffers are compared, not just the first `frames` entries, so a write past the
        // block length is caught too.
        ASSERT_EQ(sub, expectedSub);
        // Covers every band slot up to kMultiBandMaxBands, including slots beyond the bands the
        // cases configure.
        for (int b = 0; b < kMultiBandMaxBands; ++b)
            ASSERT_EQ(std::memcmp(&state().bands[b], &reference->bands[b], sizeof(MultiBandBand)), 0)
                << "band " << b;
        ASSERT_EQ(std::memcmp(&state().virtualBassStage, &reference->virtualBassStage,
                              sizeof(MultiBandVirtualBass)),
                  0);
        ASSERT_EQ(std::memcmp(&state().subwoofer, &reference->subwoofer, sizeof(MultiBandSubwoofer)), 0);
        largestGain = std::max(largestGain, state().virtualBassStage.gain);
        // The peak counts only blocks that were given the buffer, and only their first `frames`
        // samples.
        for (int n = 0; aux != nullptr && n < frames; ++n)
            subwooferPeak = std::max(subwooferPeak, std::fabs(sub[static_cast<size_t>(n)]));
        start += frames;
    }
    // Only flagged cases require a rising gain and a nonzero subwoofer output, which shows that
    // bit-identity was checked on active paths and not merely on silent ones.
    if (c.virtualBassAndSubwoofer)
    {
        EXPECT_GT(largestGain, 1.0f);
        EXPECT_GT(subwooferPeak, 0.0f);
    }
}

// Acts on blocks 3, 10, 17, 24, 31 and 38. Odd ones (3: channel 0 at 8.0, channel 1 at 0.15) and
// even ones (10: 0.2 and 6.0) push the two channels in opposite directions.
void rampDetectorEqs(int block)
{
    // Large gain changes ramp once per channel call: both channels must see their own step.
    if (block % 7 == 3)
    {
        for (int b = 0; b < kNumBands; ++b)
        {
            MultiBandEqSetGain(kInstance, b, 0, block % 2 ? 8.0f : 0.2f);
            MultiBandEqSetGain(kInstance, b, 1, block % 2 ? 0.15f : 6.0f);
        }
    }
}

void mixedTypes(MasterBlock& m)
{
    // The fifth entry, 5, is a raw type value outside the named constants.
    const int types[kNumBands] = {kBandTypeLimiter, kBandTypeCompressor, kBandTypeClipper, kBandTypeGain, 5};
    for (int b = 0; b < kNumBands; ++b)
    {
        MultiBandBandBlock& band = m.bands[b];
        band.bandType = types[b];
        // Even bands get an 8th-order high-pass and odd bands an 8th-order low-pass, so both
        // filter orders run side by side.
        band.lowPass8thOrder = b % 2;
        band.highPass8thOrder = (b + 1) % 2;
        band.gainOnlyGain = 0.7f;
        band.softClip = b % 2;
        band.compRatioRecip = 0.3f;
        band.limiterThreshold = 0.2f;
        band.limiterReleaseMs = 40.0f;
        band.compMakeupGain = 1.6f; // ramps from 1.0
        // Clears each detector EQ's bypass flag, so the detector filters take part.
        for (EqBandBlock& eq : band.detectorEq)
            eq.bypass = 0;
    }
}

// Virtual bass into bands 0 and 1 with a working gain control (low target: the gain rises and falls),
// bands 1 and 3 to a delayed, scaled, inverted subwoofer output.
void virtualBassAndSubwoofer(MasterBlock& m)
{
    mixedTypes(m);
    MultiBandCoreBlock& core = m.multiBandCore;
    core.virtualBassBypass = 0;
    core.virtualBassIntoBand0 = 1;
    core.virtualBassIntoBand1 = 1;
    core.virtualBassMaxBoost = 3.0f;
    core.virtualBassLevelTarget = 0.05f;
    core.virtualBassResponse = 7;
    core.virtualBassThreshold = 0.3f;
    core.virtualBassRecovery = 0.8f;
    core.resonantLowPassFreq = 120.0f;
    core.resonantLowPassQ = 2.0f;
    core.subwooferBandMask = 0x0a;
    core.subwooferDelayMs = 1.5f;
    core.subwooferGain = 1.3f;
    core.subwooferUserGain = 0.7f;
    core.subwooferPhase = 1;
}

void switchVirtualBassAndSubwoofer(int block)
{
    MultiBandVirtualBassSetBypass(kInstance, block % 5 == 4);
    MultiBandVirtualBassSetBandBypass(kInstance, block % 2, block % 3 == 0);
    MultiBandVirtualBassSetMaxBoost_dB(kInstance, block % 7 == 2 ? 0.0f : 9.0f);
    MultiBandVirtualBassSetLevelTarget_dB(kInstance, block % 4 == 1 ? 6.0f : -30.0f);
    MultiBandVirtualBassSetRespTimeIdx(kInstance, block % 11);
    // Apart from the 350 Hz blocks, the frequency creeps up by 1 Hz per block, starting at 80 Hz.
    MultiBandResonantLPFSetFreq(kInstance, block % 6 == 3 ? 350 : 80 + block);
    MultiBandResonantLPFSetQfactor(kInstance, block % 6 == 3 ? 0.1f : 0.9f);
    // Cycles through all 32 combinations of the five band bits.
    MultiBandSubwooferSetBandMask(kInstance, block % 32);
    MultiBandSubwooferSetDelay(kInstance, static_cast<float>(block % 12));
    MultiBandSubwooferSetPhaseEnabled(kInstance, block % 2);
}

const BlockPathCase kBlockPathCases[] = {
    {"Profile0Stereo", 2, [](MasterBlock&) {}, nullptr},
    {"Profile0Mono", 1, [](MasterBlock&) {}, nullptr},
    {"ParallelMixedTypesWithEqRamps", 2, mixedTypes, rampDetectorEqs},
    {"AscendingMixedTypes", 2,
     [](MasterBlock& m)
     {
         mixedTypes(m);
         // The mode is set through band 0's byte alone.
         setCrossoverModeByte(m.bands[0], kCrossoverAscending);
         m.bands[2].bandOff = 1;
     },
     rampDetectorEqs},
    {"AscendingMono", 1,
     [](MasterBlock& m)
     {
         mixedTypes(m);
         setCrossoverModeByte(m.bands[0], kCrossoverAscending);
         m.bands[0].bandOff = 1;
         m.bands[0].lowPassEnabled = 0;
     },
     nullptr},
    {"DescendingThreeBands", 2,
     [](MasterBlock& m)
     {
         mixedTypes(m);
         setCrossoverModeByte(m.bands[0], kCrossoverDescending);
         m.bands[3].bandOff = 1;
         m.bands[4].bandOff = 1;
     },
     rampDetectorEqs},
    {"DescendingSingleLastBand", 2,
     [](MasterBlock& m)
     {
         mixedTypes(m);
         setCrossoverModeByte(m.bands[0], kCrossoverDescending);
         for (int b = 0; b < kNumBands; ++b)
             m.bands[b].bandOff = b == 1 ? 0 : 1;
         // Band 1 is left as the only active band and explicitly marked as the last one.
         setIsLastBandByte(m.bands[1], 1);
     },
     nullptr},
    {"UnknownModeMono", 1,
     [](MasterBlock& m)
     {
         mixedTypes(m);
         // Mode 3 is not one of the named crossover constants.
         setCrossoverModeByte(m.bands[0], 3);
     },
     nullptr},
    // Detector levels far above the threshold: past the end of the curves, and limiting down to the
    // 0.01 floor.
    {"DeepCompressionAndFirstSectionsOff", 2,
     [](MasterBlock& m)
     {
         for (int b = 0; b < kNumBands; ++b)
         {
             MultiBandBandBlock& band = m.bands[b];
             band.compRatioRecip = b % 2 ? 0.0f : 0.2f;
             band.compThreshold = b % 2 ? 0.0026f : 0.003f;
             band.compAttackMs = 0.0f;
             band.lowPassEnabled = 0;
             band.lowPass8thOrder = 1;
             band.allPassMask = 31;
         }
     },
     nullptr},
    {"VirtualBassAndSubwooferStereo", 2, virtualBassAndSubwoofer, rampDetectorEqs, true},
    {"VirtualBassAndSubwooferMono", 1, virtualBassAndSubwoofer, nullptr, true},
    {"VirtualBassAndSubwooferDescending", 2,
     [](MasterBlock& m)
     {
         virtualBassAndSubwoofer(m);
         setCrossoverModeByte(m.bands[0], kCrossoverDescending);
         m.bands[4].bandOff = 1;
     },
     nullptr, true},
    {"VirtualBassAndSubwooferAscendingSwitching", 2,
     [](MasterBlock& m)
     {
         virtualBassAndSubwoofer(m);
         setCrossoverModeByte(m.bands[0], kCrossoverAscending);
     },
     switchVirtualBassAndSubwoofer, true},
    {"VirtualBassParallelSwitchingMono", 1, virtualBassAndSubwoofer, switchVirtualBassAndSubwoofer, true},
    {"SwitchingTypesBypassAndBandsBetweenBlocks", 2, [](MasterBlock&) {},
     [](int block)
     {
         const int b = block % kNumBands;
         // The type steps through 0..5, changing every three blocks, and lands on a different band
         // each block.
         MultiBandSetBandType(kInstance, b, (block / 3) % 6);
         MultiBandSetBandEnabled(kInstance, (b + 2) % kNumBands, block % 4 != 0);
         MultiBandSetBypass(kInstance, block % 9 == 5);
         // The crossover mode cycles through 0..3, changing every five blocks.
         MultiBandSetCrossoverMode(kInstance, (block / 5) % 4);
         MultiBandCompressorSetMakeupGain(kInstance, b, block % 2 ? 2.0f : 0.5f);
         MultiBandW1LimiterSetBypass(kInstance, b, block % 5 == 1);
         MultiBandCompressorSetBypass(kInstance, (b + 1) % kNumBands, block % 6 == 2);
         MultiBandLinkwitzRileyFilterSetBypass(kInstance, b, block % 3 == 0, block % 2);
         MultiBandSet8thOrderEnabled(kInstance, b, block % 2, (block / 2) % 2);
     }},
};

// Each instantiated test is named after its case name, so the names must be unique and valid
// test-name identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, BlockPath, ::testing::ValuesIn(kBlockPathCases),
                         [](const auto& info) { return info.param.name; });

} // namespace
