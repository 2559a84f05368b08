// Parametric EQ: band responses against the analytic bell, the stereo pass against the plain lattice
// run per channel and band, coefficient loading and its inverse, band and instance checks, the
// whole-block routine and the meters.
#include "StagesTestSupport.h"

#include "dsp/Lattice.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>

namespace
{
using stages::changeBlock;

// Every call in these tests targets instance 0.
constexpr int kInstance = 0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Only `band` on, at the given settings, gain settled; every other band bypassed.
void soloBand(int band, float gain, int freqHz, float q)
{
    for (int b = 0; b < kNumEqBands; ++b)
        EqSetBandBypass(kInstance, b, b == band ? 0 : 1);
    EqSetBypass(kInstance, 0);
    EqSetFreqAndQ(kInstance, band, freqHz, q);
    EqSetGain(kInstance, band, gain);
    EqResetAudio(kInstance);
}

// The plain chain the module must reproduce bit for bit: per channel, `lattice` for bands 0 .. 9.
struct ReferenceEq
{
    // Ten lattice bands, each with two channel states, one for left and one for right.
    LatticeFilter bands[kNumEqBands];
    LatticeState states[kNumEqBands][2];
    int rate = 0;

    // LatticeInit attaches each band to its own pair of states at the given rate.
    explicit ReferenceEq(int sampleRate) : rate(sampleRate)
    {
        for (int b = 0; b < kNumEqBands; ++b)
            LatticeInit(&bands[b], states[b], sampleRate);
    }

    // Channels form the outer loop, so each channel passes through bands 0 to 9 in order, in
    // place, before the next channel starts.
    void process(float* samples, int frames, int channels)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int b = 0; b < kNumEqBands; ++b)
                lattice(channels, &states[b][ch], &bands[b], samples + ch, frames);
    }
};

// memcmp compares raw bits, so −0.0 against 0.0 and differing NaN payloads count as mismatches.
// Vectors of different lengths never match.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Packs the band index followed by the four coefficients in EqCoefBlock field order.
EqCoefBlock coefsOf(const LatticeFilter& filter, int band)
{
    return EqCoefBlock{band, filter.directMix, filter.allPassMix, filter.k2, filter.k1};
}

class EqTest : public EngineTest
{
  protected:
    // The engine is first brought up by the base fixture, and then instance 0 is set to 48 kHz.
    void SetUp() override
    {
        EngineTest::SetUp();
        VykSetSampleRate(kInstance, kRate);
    }

    static constexpr int kRate = 48000;
};
} // namespace

TEST_F(EqTest, EachBandFollowsTheAnalyticBellAtItsCentreAndFarAway)
{
    struct Case
    {
        float gain;
        int freqHz;
        float q;
    };
    // One case per band: boosts and cuts across the range, narrow and wide.
    const Case cases[kNumEqBands] = {{4.0f, 60, 1.0f},   {0.25f, 150, 2.0f}, {2.0f, 400, 0.7f},
                                     {0.5f, 1000, 4.0f}, {8.0f, 1500, 1.5f}, {0.1f, 2000, 8.0f},
                                     {10.0f, 3000, 2.5f}, {0.3f, 5000, 1.0f}, {1.5f, 8000, 3.0f},
                                     {3.0f, 12000, 2.0f}};
    // 65536 samples leave the impulse response room to die out and give the DFT fine frequency
    // resolution.
    constexpr int kLength = 1 << 16;
    for (int band = 0; band < kNumEqBands; ++band)
    {
        const Case& c = cases[band];
        SCOPED_TRACE("band " + std::to_string(band));
        soloBand(band, c.gain, c.freqHz, c.q);
        std::vector<float> response =
            signals::interleave({signals::impulse(kLength), signals::impulse(kLength, 0, 0.5f)});
        // The interleaved stereo pair is processed in blocks of 512 frames.
        stages::processInBlocks(VykEqProcess, kInstance, response, 2, 512);
        const std::vector<float> left = signals::channelOf(response, 2, 0);
        const std::vector<float> right = signals::channelOf(response, 2, 1);

        // The centre gain is checked in dB. For example, gain 4 should read about 12.04 dB at 60
        // Hz.
        const double centreDb = signals::toDb(std::abs(signals::dftAt(left, c.freqHz, kRate)));
        EXPECT_NEAR(centreDb, signals::toDb(c.gain), 0.01) << "centre";
        // Within 0.03 dB: the float coefficients of a low band shift its curve by about 0.015 dB.
        for (double freq : signals::logFrequencies(20.0, 20000.0, 40))
        {
            const double expected = std::abs(signals::bellResponse(c.freqHz, c.q, c.gain, kRate, freq));
            EXPECT_NEAR(signals::toDb(std::abs(signals::dftAt(left, freq, kRate))), signals::toDb(expected), 0.03)
                << freq << " Hz";
            EXPECT_NEAR(signals::toDb(2.0 * std::abs(signals::dftAt(right, freq, kRate))), signals::toDb(expected),
                        0.03)
                << "right, " << freq << " Hz";
        }
        // Far from the centre (five octaves and more) the band leaves the signal within a few tenths of
        // a decibel, whatever its gain.
        for (double freq : {c.freqHz / 32.0, c.freqHz * 32.0})
        {
            // Points outside 10 Hz to 20 kHz are skipped. For band 0 at 60 Hz, 1.875 Hz is skipped
            // and 1920 Hz is checked. Wide bands (Q below 1) spread further, so they get 0.6 dB of
            // tolerance.
            if (freq >= 10.0 && freq <= 20000.0)
            {
                EXPECT_NEAR(signals::toDb(std::abs(signals::dftAt(left, freq, kRate))), 0.0,
                            c.q >= 1.0f ? 0.3 : 0.6)
                    << "far, " << freq << " Hz";
            }
        }
    }
}

// The stereo pass (both channels per pass, sections fused) against `lattice` per channel and band:
// random settings, gain ramps, band bypasses, loaded coefficients and block sizes, in stereo and mono.
TEST_F(EqTest, ProcessIsBitIdenticalToThePlainLatticeChain)
{
    for (int channels : {2, 1})
    {
        SCOPED_TRACE("channels " + std::to_string(channels));
        // A fresh reference is built for each channel count, and EqResetAudio below clears the
        // engine to match it.
        ReferenceEq reference(kRate);
        for (int b = 0; b < kNumEqBands; ++b)
        {
            // Bands 0 to 8 sit at 40, 80, … up to 10240 Hz, and band 9 wraps back to 40 Hz.
            const int freq = 40 << (b % 9);
            EqSetFreqAndQ(kInstance, b, freq, 1.5f);
            EqSetGain(kInstance, b, 1.0f + 0.1f * static_cast<float>(b));
            EqSetBandBypass(kInstance, b, 0);
            LatticeSetFreqAndQ(&reference.bands[b], freq, kRate, 1.5f);
            LatticeSetGain(&reference.bands[b], 1.0f + 0.1f * static_cast<float>(b));
            LatticeResetAudio(&reference.bands[b], reference.states[b]);
        }
        EqResetAudio(kInstance);
        // The seed differs per channel count but is fixed, so any failure reproduces.
        std::mt19937 random(777u + static_cast<unsigned>(channels));
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int block = 0; block < 1000; ++block)
        {
            // Actions 0 to 3 change a setting. Actions 4 to 7 leave the settings alone, so about
            // half the blocks only process audio.
            const int action = static_cast<int>(random() % 8);
            const int band = static_cast<int>(random() % kNumEqBands);
            if (action == 0)
            {
                const float gain = 0.1f * std::pow(100.0f, unit(random)); // large jumps ramp
                EqSetGain(kInstance, band, gain);
                LatticeSetGain(&reference.bands[band], gain);
            }
            else if (action == 1)
            {
                // Frequencies span 28 to 19999 Hz and Q spans 0.4 to 8.0.
                const int freq = 28 + static_cast<int>(random() % 19972);
                const float q = 0.4f + 7.6f * unit(random);
                EqSetFreqAndQ(kInstance, band, freq, q);
                LatticeSetFreqAndQ(&reference.bands[band], freq, kRate, q);
            }
            else if (action == 2)
            {
                // A band is bypassed with probability one in three and re-enabled otherwise.
                const int flag = static_cast<int>(random() % 3 == 0);
                EqSetBandBypass(kInstance, band, flag);
                LatticeSetBypass(&reference.bands[band], flag);
            }
            else if (action == 3)
            {
                // The band is designed on a standalone filter. Its coefficients are loaded into
                // the engine and copied field by field into the reference band, leaving that
                // band's gain, frequency and Q untouched.
                LatticeFilter design{};
                LatticeState scratch[2];
                LatticeInit(&design, scratch, kRate);
                computeBellFilter(&design, 28.0f + 15000.0f * unit(random), 0.5f + 6.0f * unit(random), kRate);
                LatticeSetGain(&design, 0.2f + 5.0f * unit(random));
                EqCoefBlock coefs = coefsOf(design, band);
                EqSetPeqCoefs(kInstance, &coefs);
                reference.bands[band].directMix = coefs.directMix;
                reference.bands[band].allPassMix = coefs.allPassMix;
                reference.bands[band].k2 = coefs.k2;
                reference.bands[band].k1 = coefs.k1;
            }
            // Empty and tiny blocks, blocks around twice the number of active bands (where the fused
            // pass starts to apply), and longer ones.
            int frames = 1 + static_cast<int>(random() % 700);
            // Blocks divisible by 7 take 0 to 3 frames. Other blocks divisible by 5 take 4 to 13
            // frames.
            if (block % 7 == 0)
                frames = static_cast<int>(random() % 4);
            else if (block % 5 == 0)
                frames = 4 + static_cast<int>(random() % 10);
            // Never empty: a call with no frames still steps the gain ramps.
            std::vector<float> input(static_cast<size_t>(std::max(frames, 1) * channels));
            for (float& x : input)
                x = 2.0f * unit(random) - 1.0f;
            // A negative zero first sample checks that sign bits come through both paths, since
            // sameBits compares raw bits.
            if (!input.empty() && block % 11 == 0)
                input[0] = -0.0f;
            std::vector<float> expected = input;
            std::vector<float> output = input;
            // Both sides process only `frames` frames, so the padding sample of an empty block
            // stays untouched on both.
            reference.process(expected.data(), frames, channels);
            VykEqProcess(kInstance, output.data(), frames, channels);
            // ASSERT stops the loop at the first mismatch, so later blocks do not pile up failures
            // from diverged state.
            ASSERT_TRUE(sameBits(output, expected)) << "block " << block << ", " << frames << " frames";
        }
    }
}

TEST_F(EqTest, CoefficientsConvertBackToTheBandTheyWereDesignedFrom)
{
    struct Case
    {
        float gain;
        int freqHz;
        float q;
        int rate;
    };
    const Case cases[] = {{2.0f, 1000, 2.0f, 48000}, {0.1f, 28, 0.4f, 44100},  {10.0f, 20000, 8.0f, 48000},
                          {0.5f, 250, 1.41f, 96000}, {3.5f, 7000, 0.75f, 44100}, {1.0f, 850, 1.8f, 192000}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.freqHz) + " Hz, Q " + std::to_string(c.q) + ", gain " +
                     std::to_string(c.gain) + " at " + std::to_string(c.rate));
        LatticeFilter filter{};
        LatticeState states[2];
        LatticeInit(&filter, states, c.rate);
        LatticeSetFreqAndQ(&filter, c.freqHz, c.rate, c.q);
        LatticeSetGain(&filter, c.gain);
        LatticeResetAudio(&filter, states);
        // The band index is carried in the block, and converting back must overwrite every field
        // of the prefilled band, including the bypass value of 7.
        const EqCoefBlock coefs = coefsOf(filter, 3);
        EqBandBlock band{1.0f, 1.0f, 1.0f, 7};
        EqGetGfqFromPeq(&coefs, &band, c.rate);
        // Gain is checked relative to its size, frequency must round-trip exactly, and Q within
        // 0.0051.
        EXPECT_NEAR(band.gain, c.gain, 1e-5f * c.gain);
        EXPECT_EQ(band.freq, static_cast<float>(c.freqHz));
        EXPECT_NEAR(band.q, c.q, 0.0051f);
        EXPECT_EQ(band.bypass, 0);
    }
}

// Loading a band's coefficients changes that band's sound and nothing else; its stored gain,
// frequency and Q stay, and the next frequency change of the band overwrites the loaded values.
TEST_F(EqTest, LoadedCoefficientsActOnTheirBandOnly)
{
    ReferenceEq reference(kRate);
    for (int b = 0; b < kNumEqBands; ++b)
    {
        // Band b sits at 100·(b + 1) Hz with Q 2, so band 3 sits at 400 Hz.
        EqSetFreqAndQ(kInstance, b, 100 * (b + 1), 2.0f);
        EqSetGain(kInstance, b, 1.0f);
        EqSetBandBypass(kInstance, b, 0);
        LatticeSetFreqAndQ(&reference.bands[b], 100 * (b + 1), kRate, 2.0f);
    }
    EqResetAudio(kInstance);
    LatticeFilter design = reference.bands[3];
    computeBellFilter(&design, 3000.0f, 4.0f, kRate);
    // The gain step is small enough to apply at once, so no ramp separates the engine from the
    // reference.
    LatticeSetGain(&design, 1.04f); // applied at once: a small change
    EqCoefBlock coefs = coefsOf(design, 3);
    EqSetPeqCoefs(kInstance, &coefs);
    reference.bands[3] = design;

    // After loading, the stored settings of band 3 still read 400 Hz, Q 2 and gain 1.
    EXPECT_EQ(EqGetFreq(kInstance, 3), 400);
    EXPECT_FLOAT_EQ(EqGetQfactor(kInstance, 3), 2.0f);
    EXPECT_FLOAT_EQ(EqGetGain(kInstance, 3), 1.0f);
    std::vector<float> input = signals::interleave({signals::noise(4096, 0.5, 5u), signals::noise(4096, 0.5, 6u)});
    std::vector<float> expected = input;
    reference.process(expected.data(), 4096, 2);
    VykEqProcess(kInstance, input.data(), 4096, 2);
    EXPECT_TRUE(sameBits(input, expected));

    // The check converts a copy of the reference band reset to 400 Hz and Q 2 back into settings,
    // and expects exactly 400 Hz.
    EqSetFreq(kInstance, 3, 400);
    LatticeFilter restored = reference.bands[3];
    LatticeSetFreqAndQ(&restored, 400, kRate, 2.0f);
    EqBandBlock band{};
    const EqCoefBlock after{3, restored.directMix, restored.allPassMix, restored.k2, restored.k1};
    EqGetGfqFromPeq(&after, &band, kRate);
    EXPECT_EQ(band.freq, 400.0f);
}

// Band numbers from outside are checked before they index anything; invalid instances are ignored.
TEST_F(EqTest, OutOfRangeBandsAndInstancesAreIgnored)
{
    // The expected output comes from a clean run. Both resets then return the instance to that
    // same starting state.
    const std::vector<float> input = signals::interleave({signals::noise(1024, 0.5, 8u), signals::noise(1024, 0.5, 9u)});
    std::vector<float> expected = input;
    VykEqProcess(kInstance, expected.data(), 1024, 2);
    VykResetAudio(kInstance);
    EqResetAudio(kInstance);

    // The band values are just below and at the valid range, plus large magnitudes of either sign.
    for (int band : {-1, kNumEqBands, 1 << 30, -(1 << 30)})
    {
        SCOPED_TRACE("band " + std::to_string(band));
        EqCoefBlock coefs{band, 5.0f, -4.0f, 0.5f, -0.5f};
        EqSetPeqCoefs(kInstance, &coefs);
        EqSetGain(kInstance, band, 10.0f);
        EqSetFreqAndQ(kInstance, band, 1000, 8.0f);
        EqSetFreq(kInstance, band, 1000);
        EqSetQfactor(kInstance, band, 8.0f);
        EqSetBandBypass(kInstance, band, 1);
        // For an invalid band the getters give 0 Hz, Q 0, gain 1 and not bypassed.
        EXPECT_EQ(EqGetFreq(kInstance, band), 0);
        EXPECT_EQ(EqGetQfactor(kInstance, band), 0.0f);
        EXPECT_EQ(EqGetGain(kInstance, band), 1.0f);
        EXPECT_EQ(EqGetBandBypass(kInstance, band), 0);
    }
    // The instance values are −1, one past the last instance and a large value. Processing with
    // any of them leaves the audio unchanged.
    for (int instance : {-1, kMaxInstances, 1 << 30})
    {
        SCOPED_TRACE("instance " + std::to_string(instance));
        EqSetGain(instance, 0, 10.0f);
        EqSetBypass(instance, 1);
        EXPECT_EQ(EqGetBypass(instance), 0);
        EXPECT_EQ(EqGetFreq(instance, 0), 0);
        EXPECT_EQ(EqGetQfactor(instance, 0), 0.0f);
        EXPECT_EQ(EqGetGain(instance, 0), 1.0f);
        std::vector<float> untouched = input;
        VykEqProcess(instance, untouched.data(), 1024, 2);
        EXPECT_TRUE(sameBits(untouched, input));
    }
    // Matching the clean run shows that none of the invalid calls altered instance 0.
    std::vector<float> output = input;
    VykEqProcess(kInstance, output.data(), 1024, 2);
    EXPECT_TRUE(sameBits(output, expected));
}

// Coefficients that no bell design gives are refused on loading, and never make the inverse
// conversion produce a non-finite value.
TEST_F(EqTest, BrokenCoefficientsAreRefusedAndConvertToFiniteBands)
{
    // The cases include NaN or infinite fields, lattice values at or beyond ±1 or with an
    // out-of-range sum, and huge mixes, all on band 2.
    const EqCoefBlock broken[] = {
        {2, kNaN, 0.0f, 0.5f, -0.5f},  {2, 1.0f, kInf, 0.5f, -0.5f},  {2, 1.0f, 0.0f, kNaN, -0.5f},
        {2, 1.0f, 0.0f, 0.5f, -kInf},  {2, 1.0f, 0.0f, -1.0f, 0.0f},  {2, 1.0f, 0.0f, 1.0f, -1.9f},
        {2, 1.0f, 0.0f, 0.5f, -1.6f},  {2, 1e30f, 0.0f, 0.5f, -0.5f}, {2, 1.0f, -1e30f, 0.5f, -0.5f},
        {2, 1.0f, 0.0f, 1e30f, 1e30f}, {2, 1.0f, 0.0f, -1e30f, 0.0f},
    };
    const std::vector<float> input = signals::interleave({signals::noise(512, 0.5, 1u), signals::noise(512, 0.5, 2u)});
    std::vector<float> expected = input;
    VykEqProcess(kInstance, expected.data(), 512, 2);
    // Only the inverse conversion sees rates 0 and −5. Loading always uses the instance rate.
    for (int rate : {48000, 0, -5})
        for (const EqCoefBlock& coefs : broken)
        {
            SCOPED_TRACE("k2 " + std::to_string(coefs.k2) + ", k1 " + std::to_string(coefs.k1) + ", rate " +
                         std::to_string(rate));
            EqCoefBlock copy = coefs;
            EqSetPeqCoefs(kInstance, &copy);
            EqBandBlock band{};
            EqGetGfqFromPeq(&coefs, &band, rate);
            // The converted gain must stay within 0.1 to 10 and Q within 0.4 to 8, while the
            // frequency only has to be finite and non-negative.
            EXPECT_TRUE(std::isfinite(band.gain) && band.gain >= 0.1f && band.gain <= 10.0f) << band.gain;
            EXPECT_TRUE(std::isfinite(band.freq) && band.freq >= 0.0f) << band.freq;
            EXPECT_TRUE(std::isfinite(band.q) && band.q >= 0.4f && band.q <= 8.0f) << band.q;
        }
    // Resetting clears the filter states, so this run starts like the one that produced expected.
    VykResetAudio(kInstance);
    std::vector<float> output = input;
    VykEqProcess(kInstance, output.data(), 512, 2);
    EXPECT_TRUE(sameBits(output, expected)) << "no broken block was loaded";
}

TEST_F(EqTest, WholeBlockRoutineRecomputesOnlyChangedFrequencyAndQ)
{
    // A frequency set outside the record survives a record change that touches only the gain.
    EqSetFreq(kInstance, 4, 1234);
    // The record changes only band 4's gain, so the frequency set directly (1234) stays.
    changeBlock(kInstance, &MasterBlock::eq, [](EQBlock& eq) { eq.bands[4].gain = 3.0f; }, EqSetAll);
    EXPECT_EQ(EqGetFreq(kInstance, 4), 1234);
    EXPECT_FLOAT_EQ(EqGetGain(kInstance, 4), 3.0f);

    // Either field changed: the band takes both from the record (frequency truncated, both clamped).
    changeBlock(kInstance, &MasterBlock::eq, [](EQBlock& eq) { eq.bands[4].q = 20.0f; }, EqSetAll);
    EXPECT_EQ(EqGetFreq(kInstance, 4), static_cast<int>(VYKCommGetMasterBlock(kInstance)->eq.bands[4].freq));
    EXPECT_FLOAT_EQ(EqGetQfactor(kInstance, 4), 8.0f);
    changeBlock(kInstance, &MasterBlock::eq,
                [](EQBlock& eq)
                {
                    // 2500.9 truncates to 2500. The band bypass and the whole-EQ bypass change in
                    // the same call.
                    eq.bands[6].freq = 2500.9f;
                    eq.bands[6].bypass = 1;
                    eq.bypass = 1;
                },
                EqSetAll);
    EXPECT_EQ(EqGetFreq(kInstance, 6), 2500);
    EXPECT_EQ(EqGetBandBypass(kInstance, 6), 1);
    EXPECT_EQ(EqGetBypass(kInstance), 1);

    // Broken fields: NaN gain and Q give their lower limits, a NaN frequency the lowest centre.
    changeBlock(kInstance, &MasterBlock::eq,
                [](EQBlock& eq)
                {
                    // NaN fields map to their lower limits: gain 0.1, Q 0.4 and 28 Hz.
                    eq.bands[7].gain = kNaN;
                    eq.bands[7].q = kNaN;
                    eq.bands[7].freq = kNaN;
                },
                EqSetAll);
    EXPECT_EQ(EqGetGain(kInstance, 7), 0.1f);
    EXPECT_EQ(EqGetQfactor(kInstance, 7), 0.4f);
    EXPECT_EQ(EqGetFreq(kInstance, 7), 28);
}

TEST_F(EqTest, RaisedQNearNyquistIsStoredAndReused)
{
    VykSetSampleRate(kInstance, 44100);
    EqSetFreqAndQ(kInstance, 2, 20000, 0.4f);
    // w = 2π·20000/44100 ≈ 2.850 rad, and 1.05·w/π ≈ 0.952. That is above the requested 0.4, so
    // the stored Q is raised to it.
    const float w = 6.28318548f * 20000.0f / 44100.0f;
    EXPECT_FLOAT_EQ(EqGetQfactor(kInstance, 2), 1.05f * w / 3.14159274f);
    const float raised = EqGetQfactor(kInstance, 2);
    // The later frequency change keeps the raised Q instead of returning to 0.4.
    EqSetFreq(kInstance, 2, 19000);
    EXPECT_EQ(EqGetQfactor(kInstance, 2), raised);
}

TEST_F(EqTest, BypassedEqPassesAudioAndStillMeters)
{
    // Every band is set to gain 5, so any processing during bypass would change the audio.
    for (int b = 0; b < kNumEqBands; ++b)
        EqSetGain(kInstance, b, 5.0f);
    EqSetBypass(kInstance, 1);
    const std::vector<float> input = signals::interleave({signals::sine(1000.0, kRate, 480, 0.5),
                                                          signals::sine(1000.0, kRate, 480, 0.25)});
    std::vector<float> output = input;
    VykEqProcess(kInstance, output.data(), 480, 2);
    EXPECT_TRUE(sameBits(output, input));
    const MetersBlock& meters = *VYKCommGetMeters(kInstance);
    // Both channel peaks are still metered in bypass, at 0.5 and 0.25 for the two sines.
    EXPECT_FLOAT_EQ(meters.values[kMeterEqPeak0], static_cast<float>(signals::peak(signals::channelOf(input, 2, 0))));
    EXPECT_FLOAT_EQ(meters.values[kMeterEqPeak1], static_cast<float>(signals::peak(signals::channelOf(input, 2, 1))));
    // EqResetAudio also clears the peak meters.
    EqResetAudio(kInstance);
    EXPECT_EQ(meters.values[kMeterEqPeak0], 0.0f);
}
