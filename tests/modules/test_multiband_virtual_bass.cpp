// Virtual bass and the subwoofer output of the multiband module: the block-by-block gain control and its
// limit, the harmonics the synthesis adds, the final high-pass, and the routing of masked bands to the
// subwoofer buffer with its delay, gains and phase.
#include "MultiBandTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace
{
using namespace multiband;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Band 0 alone, full range and neutral, with virtual bass mixed into it; gain control off.
void virtualBassIntoBand0(MasterBlock& m)
{
    makeSingleBand(m, 0);
    m.bands[0].highPassFreq = 20.0f;
    MultiBandCoreBlock& core = m.multiBandCore;
    core.virtualBassBypass = 0;
    core.virtualBassIntoBand0 = 1;
    core.virtualBassIntoBand1 = 0;
    core.virtualBassMaxBoost = 1.0f;
    core.virtualBassThreshold = 1.0f;
    core.virtualBassRecovery = 1.0f;
    core.virtualBassLevelTarget = 1.0f;
    core.virtualBassResponse = 0;
    core.resonantLowPassFreq = 200.0f;
    core.resonantLowPassQ = 0.707f;
}

using VirtualBassTest = MultiBandTest;

// Below the target the gain rises by 1.0018 + 0.5 r per block (r = index x 0.0004) until it meets the
// maximum boost; above the target it falls by 0.9999 - 1.5 r per block and stops at 1.0.
TEST_F(VirtualBassTest, GainControlRisesBlockByBlockToTheMaximumBoostAndFallsBackToUnity)
{
    for (int index : {0, 20})
    {
        SCOPED_TRACE("response index " + std::to_string(index));
        ASSERT_EQ(PlatformInit(nullptr, nullptr), 0);
        MultiBandSetSampleRate(kInstance, kRate);
        apply(virtualBassIntoBand0);
        MultiBandResetAudio(kInstance);
        MultiBandVirtualBassSetMaxBoost_dB(kInstance, 6.0f);
        MultiBandVirtualBassSetLevelTarget_dB(kInstance, 20.0f); // far above the signal
        MultiBandVirtualBassSetRespTimeIdx(kInstance, index);

        const float r = static_cast<float>(index) * 0.0004f;
        const float limit = std::pow(10.0f, 6.0f * 0.05f);
        const std::vector<float> block = signals::sine(60.0, kRate, 256, 0.05);
        float expected = 1.0f;
        int blocks = 0;
        while (expected < limit)
        {
            std::vector<float> samples = block;
            VykMultiBandCompress(kInstance, samples.data(), nullptr, 256, 1);
            expected = std::min(expected * (1.0018f + 0.5f * r), limit);
            ASSERT_EQ(MultiBandVirtualBassGetGainMod(kInstance), expected) << "block " << blocks;
            ASSERT_EQ(meters().values[kMeterVirtualBassGain], expected);
            ++blocks;
        }
        EXPECT_NEAR(MultiBandVirtualBassGetGainMod(kInstance), 1.9953, 1e-4);
        if (index == 0)
        {
            EXPECT_EQ(blocks, 385); // ln(1.9953) / ln(1.0018), rounded up
        }
        std::vector<float> samples = block;
        VykMultiBandCompress(kInstance, samples.data(), nullptr, 256, 1);
        EXPECT_EQ(MultiBandVirtualBassGetGainMod(kInstance), limit) << "stays at the limit";

        MultiBandVirtualBassSetLevelTarget_dB(kInstance, -60.0f); // far below the signal
        for (blocks = 0; expected > 1.0f && blocks < 20000; ++blocks)
        {
            samples = block;
            VykMultiBandCompress(kInstance, samples.data(), nullptr, 256, 1);
            expected = std::max(1.0f, expected * (0.9999f - 1.5f * r));
            ASSERT_EQ(MultiBandVirtualBassGetGainMod(kInstance), expected) << "falling, block " << blocks;
        }
        EXPECT_EQ(MultiBandVirtualBassGetGainMod(kInstance), 1.0f);
    }
}

TEST_F(VirtualBassTest, ZeroDecibelMaximumBoostKeepsTheGainAtUnity)
{
    apply(
        [](MasterBlock& m)
        {
            virtualBassIntoBand0(m);
            m.multiBandCore.virtualBassLevelTarget = 10.0f;
            m.multiBandCore.virtualBassMaxBoost = 1.0f;
        });
    run(signals::sine(60.0, kRate, 48000, 0.01), 1);
    EXPECT_EQ(MultiBandVirtualBassGetGainMod(kInstance), 1.0f);
    EXPECT_EQ(meters().values[kMeterVirtualBassGain], 1.0f);
}

// A sine below the low-pass: the half-wave rectified copy adds its even harmonics (2/(3 pi) and 2/(15 pi)
// of the driven amplitude at 2 f and 4 f) and no odd ones; the band takes half of the virtual bass.
TEST_F(VirtualBassTest, SineBelowTheLowPassGainsEvenHarmonics)
{
    const double f0 = 50.0;
    const double amplitude = 0.2;
    apply(virtualBassIntoBand0);
    MultiBandResetAudio(kInstance);
    const std::vector<float> out = run(signals::sine(f0, kRate, 2 * kRate, amplitude), 1);

    const MultiBandVirtualBass& vb = state().virtualBassStage;
    const double driven = 15.0 * std::abs(biquadResponse(vb.lowPass, f0)) * amplitude; // gain 1, threshold 1
    const double twoF = 0.5 * 0.02 * driven * 2.0 / (3.0 * signals::kPi);
    const double fourF = 0.5 * 0.02 * driven * 2.0 / (15.0 * signals::kPi);
    const int start = kRate;
    const auto level = [&](double f) { return std::abs(signals::sinePhasor(out, start, kRate, f, kRate)); };
    EXPECT_NEAR(level(2 * f0), twoF * std::abs(lr4Response(vb.finalHighPass, 2 * f0)), 0.01 * twoF);
    EXPECT_NEAR(level(4 * f0), fourF * std::abs(lr4Response(vb.finalHighPass, 4 * f0)), 0.02 * fourF);
    EXPECT_LT(level(3 * f0), 1e-3 * twoF);
    EXPECT_LT(level(5 * f0), 1e-3 * twoF);

    // Without virtual bass in the band, nothing but the tone itself.
    MultiBandVirtualBassSetBandBypass(kInstance, 0, 1);
    MultiBandResetAudio(kInstance);
    const std::vector<float> plain = run(signals::sine(f0, kRate, 2 * kRate, amplitude), 1);
    EXPECT_LT(std::abs(signals::sinePhasor(plain, start, kRate, 2 * f0, kRate)), 1e-3 * twoF);
}

// Virtual bass active but in no band: the output is the band's signal through the fourth-order high-pass
// at band 0's high-pass frequency, although band 0's own high-pass is off.
TEST_F(VirtualBassTest, FinalHighPassFollowsBandZerosFrequencyWhileVirtualBassIsActive)
{
    struct Case
    {
        double freqHz;
        bool virtualBass;
    };
    for (const Case c : {Case{100.0, true}, Case{200.0, true}, Case{2000.0, true}, Case{100.0, false}})
    {
        SCOPED_TRACE(std::to_string(c.freqHz) + " Hz, virtual bass " + std::to_string(c.virtualBass));
        apply(
            [&](MasterBlock& m)
            {
                virtualBassIntoBand0(m);
                m.bands[0].highPassFreq = 200.0f;
                m.bands[0].highPassEnabled = 0;
                m.multiBandCore.virtualBassIntoBand0 = 0;
                m.multiBandCore.virtualBassBypass = c.virtualBass ? 0 : 1;
            });
        MultiBandResetAudio(kInstance);
        const std::vector<float> out = run(signals::sine(c.freqHz, kRate, 2 * kRate, 0.5), 1);
        const double gain = std::abs(signals::sinePhasor(out, kRate, kRate, c.freqHz, kRate)) / 0.5;
        const double expected =
            c.virtualBass ? std::abs(lr4Response(state().virtualBassStage.finalHighPass, c.freqHz)) : 1.0;
        EXPECT_NEAR(gain, expected, 1e-4);
    }
    EXPECT_EQ(state().virtualBassStage.finalHighPass.frequency, 200);
}

// Runs `input` (interleaved) through the module in blocks of 512 with a subwoofer buffer (or none).
void runWithSubwoofer(std::vector<float>& samples, std::vector<float>* sub, int channels)
{
    const int frames = static_cast<int>(samples.size()) / channels;
    if (sub != nullptr)
        sub->assign(static_cast<size_t>(frames), 7.0f);
    for (int start = 0; start < frames; start += 512)
    {
        const int n = std::min(512, frames - start);
        VykMultiBandCompress(kInstance, samples.data() + static_cast<size_t>(start) * channels,
                             sub != nullptr ? sub->data() + start : nullptr, n, channels);
    }
}

// Masked bands leave the main output and arrive, in mono, in the subwoofer buffer, delayed by the exact
// number of samples, scaled by both gains and inverted. Mono is compared bit for bit: the subwoofer sum
// and the main output add the same bands in the same order.
TEST_F(VirtualBassTest, MaskedBandsMoveToTheDelayedScaledInvertedSubwooferOutput)
{
    const int frames = 8000;
    const int delay = 96; // 2 ms at 48 kHz
    for (int channels : {1, 2})
    {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const std::vector<float> input = signals::noise(frames * channels, 0.4, 77u);
        const auto play = [&](int mask, float ms, float gain, float userGain, int phase, bool withSub,
                              std::vector<float>& main, std::vector<float>& sub)
        {
            apply(
                [&](MasterBlock& m)
                {
                    makeNeutral(m);
                    MultiBandCoreBlock& core = m.multiBandCore;
                    core.subwooferBandMask = mask;
                    core.subwooferDelayMs = ms;
                    core.subwooferGain = gain;
                    core.subwooferUserGain = userGain;
                    core.subwooferPhase = phase;
                });
            MultiBandResetAudio(kInstance);
            main = input;
            runWithSubwoofer(main, withSub ? &sub : nullptr, channels);
        };
        std::vector<float> lowMain, lowSub, highMain, highSub, allMain, unused;
        play(0x03, 2.0f, 0.5f, 0.8f, 1, true, lowMain, lowSub);   // bands 0, 1 to the subwoofer
        play(0x1c, 0.0f, 1.0f, 1.0f, 0, true, highMain, highSub); // bands 2 .. 4 to the subwoofer
        play(0x03, 2.0f, 0.5f, 0.8f, 1, false, allMain, unused);  // no buffer: the mask does nothing
        EXPECT_EQ(state().subwoofer.delay, static_cast<float>(delay));

        double worst = 0.0;
        for (int n = 0; n < frames; ++n)
        {
            // highMain holds bands 0 and 1 (both channels); lowSub their mono sum, delayed and scaled.
            const size_t earlier = static_cast<size_t>(n >= delay ? n - delay : 0);
            float source = highMain[earlier * channels];
            if (channels == 2)
                source = (source + highMain[earlier * 2 + 1]) / 2.0f;
            const float exact = n >= delay ? source * 0.5f * 0.8f * -1.0f : 0.0f;
            if (channels == 1)
            {
                ASSERT_EQ(lowSub[static_cast<size_t>(n)], exact) << "frame " << n;
            }
            worst = std::max(worst, static_cast<double>(std::fabs(lowSub[static_cast<size_t>(n)] - exact)));
        }
        EXPECT_LT(worst, 1e-6);
        for (int n = 0; n < frames && channels == 1; ++n)
            ASSERT_EQ(lowMain[static_cast<size_t>(n)], highSub[static_cast<size_t>(n)]) << "frame " << n;
        // Main outputs of the two splits add up to the whole.
        for (size_t k = 0; k < allMain.size(); ++k)
            ASSERT_NEAR(lowMain[k] + highMain[k], allMain[k], 1e-6) << "sample " << k;
        EXPECT_GT(signals::rms(lowSub), 0.003);
    }
}

// The delay is whole samples of the instance's rate, 0 .. 10 ms, and never longer than the 480-sample
// line: above 48 kHz a 10 ms setting stops at 480 samples.
TEST_F(VirtualBassTest, SubwooferDelayIsExactAndLimitedToTheDelayLine)
{
    struct Case
    {
        int rate;
        float ms;
        int samples;
    };
    const Case cases[] = {{48000, 2.0f, 96},  {48000, 12.0f, 480}, {44100, 10.0f, 441}, {96000, 2.0f, 192},
                          {96000, 10.0f, 480}, {192000, 7.0f, 480}, {48000, -3.0f, 0},   {48000, kNaN, 0},
                          {48000, kInf, 480}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.ms) + " ms");
        MultiBandSetSampleRate(kInstance, c.rate);
        apply(
            [&](MasterBlock& m)
            {
                makeSingleBand(m, 0);
                m.multiBandCore.subwooferBandMask = 1;
                m.multiBandCore.subwooferDelayMs = c.ms;
                m.multiBandCore.subwooferGain = 1.0f;
                m.multiBandCore.subwooferUserGain = 1.0f;
                m.multiBandCore.subwooferPhase = 0;
            });
        EXPECT_EQ(state().subwoofer.delay, static_cast<float>(c.samples));
        MultiBandResetAudio(kInstance);
        std::vector<float> samples = signals::impulse(2048);
        std::vector<float> sub;
        runWithSubwoofer(samples, &sub, 1);
        EXPECT_EQ(signals::peak(samples), 0.0);
        const int arrival = kMultiBandLookAhead + c.samples;
        EXPECT_EQ(sub[static_cast<size_t>(arrival)], 1.0f);
        EXPECT_EQ(signals::peak(sub), 1.0);
    }
}

TEST_F(VirtualBassTest, SettersLimitTheirValuesAndIgnoreBadInstancesAndBands)
{
    MultiBandVirtualBass& vb = state().virtualBassStage;
    for (float dB : {-20.0f, 20.0f})
    {
        MultiBandVirtualBassSetThresh_dB(kInstance, dB);
        EXPECT_NEAR(vb.inverseThreshold, 10.0f, 1e-5f);
    }
    MultiBandVirtualBassSetThresh_dB(kInstance, kNaN);
    EXPECT_EQ(vb.inverseThreshold, 1.0f);
    MultiBandVirtualBassSetThresh_dB(kInstance, -kInf);
    EXPECT_NEAR(vb.inverseThreshold, 100.0f, 1e-3f);
    MultiBandVirtualBassSetMaxBoost_dB(kInstance, 0.0f);
    EXPECT_EQ(vb.maxBoost, 1.0f);
    MultiBandVirtualBassSetMaxBoost_dB(kInstance, kNaN);
    EXPECT_EQ(vb.maxBoost, 0.0f);
    MultiBandVirtualBassSetRecLevel_dB(kInstance, kInf);
    EXPECT_EQ(vb.recoveryLevel, 100.0f);
    MultiBandVirtualBassSetLevelTarget_dB(kInstance, -kInf);
    EXPECT_EQ(vb.levelTarget, 0.0f);

    MultiBandResonantLPFSetFreq(kInstance, 0);
    EXPECT_EQ(vb.lowPass.frequency, 20.0f);
    MultiBandResonantLPFSetFreq(kInstance, 30000);
    EXPECT_EQ(vb.lowPass.frequency, 20000.0f);
    MultiBandSetSampleRate(kInstance, 32000);
    MultiBandResonantLPFSetFreq(kInstance, 30000);
    EXPECT_EQ(vb.lowPass.frequency, 15999.0f);
    MultiBandResonantLPFSetQfactor(kInstance, kNaN);
    EXPECT_EQ(vb.lowPass.q, 0.01f);
    MultiBandResonantLPFSetQfactor(kInstance, 1e9f);
    EXPECT_EQ(vb.lowPass.q, 20.0f);
    for (float coefficient : {vb.lowPass.b0, vb.lowPass.b1, vb.lowPass.b2, vb.lowPass.a1, vb.lowPass.a2})
        EXPECT_TRUE(std::isfinite(coefficient));

    MultiBandSubwooferSetGain(kInstance, kNaN);
    EXPECT_EQ(state().subwoofer.gain, 0.0f);
    MultiBandSubwooferSetUserGain(kInstance, kInf);
    EXPECT_EQ(state().subwoofer.userGain, 100.0f);

    // Only bands 0 and 1 carry a virtual-bass flag.
    MultiBandVirtualBassSetBandBypass(kInstance, 0, 0);
    MultiBandVirtualBassSetBandBypass(kInstance, 1, 1);
    const MultiBandInstance before = state();
    for (int band : {-1, 2, 5, INT_MAX, INT_MIN})
        MultiBandVirtualBassSetBandBypass(kInstance, band, 7);
    EXPECT_EQ(vb.bandBypass[0], 0);
    EXPECT_EQ(vb.bandBypass[1], 1);
    EXPECT_EQ(std::memcmp(&before, &state(), sizeof(MultiBandInstance)), 0);

    // Invalid instances: nothing to set, the gain getter reads 0.
    EXPECT_EQ(MultiBandVirtualBassGetGainMod(-1), 0.0f);
    EXPECT_EQ(MultiBandVirtualBassGetGainMod(kMaxInstances), 0.0f);
    MultiBandVirtualBassSetBypass(-1, 1);
    MultiBandSubwooferSetDelay(kMaxInstances, 5.0f);
    MultiBandResonantLPFSetFreq(INT_MIN, 100);
    EXPECT_EQ(std::memcmp(&before, &state(), sizeof(MultiBandInstance)), 0);
}

TEST_F(VirtualBassTest, ResetClearsTheGainAndTheSubwooferDelayLine)
{
    apply(
        [](MasterBlock& m)
        {
            virtualBassIntoBand0(m);
            m.multiBandCore.virtualBassMaxBoost = 4.0f;
            m.multiBandCore.virtualBassLevelTarget = 10.0f;
            m.multiBandCore.subwooferBandMask = 1;
            m.multiBandCore.subwooferDelayMs = 5.0f;
        });
    std::vector<float> samples = signals::noise(4096, 0.3);
    std::vector<float> sub;
    runWithSubwoofer(samples, &sub, 1);
    EXPECT_GT(MultiBandVirtualBassGetGainMod(kInstance), 1.0f);
    MultiBandResetAudio(kInstance);
    EXPECT_EQ(MultiBandVirtualBassGetGainMod(kInstance), 1.0f);
    const MultiBandSubwoofer& s = state().subwoofer;
    EXPECT_EQ(signals::peak(std::vector<float>(std::begin(s.delayLine.memory), std::end(s.delayLine.memory))),
              0.0);
    const ResonantLowPass& lp = state().virtualBassStage.lowPass;
    EXPECT_EQ(lp.x1 == 0.0f && lp.x2 == 0.0f && lp.y1 == 0.0f && lp.y2 == 0.0f, true);
}

} // namespace
