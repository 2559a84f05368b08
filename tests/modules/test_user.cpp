// User stage: the tone sections against their analytic response, the user gain's exact levels per
// channel, the one-pass stage against a plain per-channel reference, its place in the chain, the
// whole-block routine's change detection and the checks on everything that arrives from outside.
#include "modules/StagesTestSupport.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>

namespace
{
constexpr int kInstance = 0;
constexpr int kRate = 48000;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class UserTest : public EngineTest
{
  protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        VykSetSampleRate(kInstance, kRate);
        VykResetAudio(kInstance);
    }

    static void processUser(std::vector<float>& buffer, int channels, int blockFrames = 512)
    {
        stages::processInBlocks(VykUserProcess, kInstance, buffer, channels, blockFrames);
    }

    static MetersBlock* meters() { return VYKCommGetMeters(kInstance); }
};

// The stage as the module defines it, one channel at a time with the dsp routines.
struct ReferenceStage
{
    LatticeFilter sections[2];
    LatticeState states[2][2];
    float currentGains[2] = {1.0f, 1.0f};
    float targetGains[2] = {1.0f, 1.0f};

    ReferenceStage()
    {
        for (int s = 0; s < 2; ++s)
            LatticeInit(&sections[s], states[s], kDefaultSampleRate);
    }

    void process(float* samples, int frames, int channels, float* peaks)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            lattice(channels, &states[0][ch], &sections[0], samples + ch, frames);
            lattice(channels, &states[1][ch], &sections[1], samples + ch, frames);
            steppedScaleBuffer(channels, &currentGains[ch], 1, samples + ch, frames, targetGains[ch]);
            computeMaxLevel(channels, samples + ch, &peaks[ch], frames);
        }
    }
};
} // namespace

TEST_F(UserTest, ToneSectionsFollowTheAnalyticBellAtDcCentreAndNyquist)
{
    struct Case
    {
        int section;
        int centreHz;
        float q;
        float gain;
    };
    const Case cases[] = {{kUserBassSection, 160, 1.4f, 3.0f},
                          {kUserBassSection, 100, 0.7f, 0.25f},
                          {kUserTrebleSection, 4000, 1.4f, 0.5f},
                          {kUserTrebleSection, 8000, 0.8f, 4.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("section " + std::to_string(c.section) + " at " + std::to_string(c.centreHz) + " Hz");
        VykResetAudio(kInstance);
        const int other = 1 - c.section;
        UserSetEqBypass(kInstance, c.section, 0);
        UserSetEqBypass(kInstance, other, 1);
        UserSetEqFreqAndQ(kInstance, c.section, c.centreHz, c.q);
        UserSetEqGain(kInstance, c.section, c.gain);
        VykResetAudio(kInstance); // ends the gain ramp on its target

        const std::vector<float> response = signals::impulseResponse(
            [](float* x, int n) { VykUserProcess(kInstance, x, n, 1); }, kRate);
        // DC and Nyquist: a bell leaves both untouched; the centre gets the section gain; one octave
        // above the centre the analytic curve.
        const double probes[] = {0.0, static_cast<double>(c.centreHz), 2.0 * c.centreHz, kRate / 2.0};
        for (double hz : probes)
        {
            const double expected = std::abs(signals::bellResponse(c.centreHz, c.q, c.gain, kRate, hz));
            const double measured = std::abs(signals::dftAt(response, hz, kRate));
            // Single-precision recursions near z = 1 stay within 0.003 dB.
            EXPECT_NEAR(measured, expected, 3e-4 * expected) << hz << " Hz";
        }
        EXPECT_NEAR(std::abs(signals::dftAt(response, 0.0, kRate)), 1.0, 3e-4);
        EXPECT_NEAR(std::abs(signals::dftAt(response, kRate / 2.0, kRate)), 1.0, 3e-4);
        EXPECT_NEAR(std::abs(signals::dftAt(response, c.centreHz, kRate)), c.gain, 3e-4 * c.gain);
    }
}

TEST_F(UserTest, UserGainReachesItsExactLevelOnItsOwnChannelOnly)
{
    UserSetEqBypass(kInstance, kUserBassSection, 1);
    UserSetEqBypass(kInstance, kUserTrebleSection, 1);
    const std::vector<float> input =
        signals::interleave({signals::noise(4096, 0.5, 1u), signals::noise(4096, 0.5, 2u)});
    struct Case
    {
        float gain0, gain1;
    };
    for (const Case& c : {Case{0.5f, 1.0f}, Case{1.0f, 2.0f}, Case{0.125f, 0.0f}})
    {
        SCOPED_TRACE(std::to_string(c.gain0) + " / " + std::to_string(c.gain1));
        VykResetAudio(kInstance);
        UserSetUserGain(kInstance, 0, 1.0f);
        UserSetUserGain(kInstance, 1, 1.0f);
        VykResetAudio(kInstance);
        UserSetUserGain(kInstance, 0, c.gain0);
        UserSetUserGain(kInstance, 1, c.gain1);
        EXPECT_EQ(UserGetUserGain(kInstance, 0), c.gain0);
        EXPECT_EQ(UserGetUserGain(kInstance, 1), c.gain1);
        // A block of 1000 frames or more ends the ramp on the target; from then on the level is exact.
        std::vector<float> output = input;
        processUser(output, 2, 2048);
        for (int n = 2048; n < 4096; ++n)
        {
            ASSERT_EQ(output[2 * n], input[2 * n] * c.gain0) << n;
            ASSERT_EQ(output[2 * n + 1], input[2 * n + 1] * c.gain1) << n;
        }
        EXPECT_EQ(UserGetCurrentUserGain(kInstance, 0), c.gain0);
        EXPECT_EQ(meters()->values[kMeterUserPeak0],
                  static_cast<float>(signals::peak(signals::channelOf(output, 2, 0), 2048)));
        EXPECT_EQ(meters()->values[kMeterUserPeak1],
                  static_cast<float>(signals::peak(signals::channelOf(output, 2, 1), 2048)));
    }
}

TEST_F(UserTest, OnePassStageIsBitIdenticalToThePerChannelReference)
{
    for (int channels : {1, 2})
    {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        // The same settings, in the same order, in the module and in the reference.
        PlatformInit(nullptr, nullptr);
        ReferenceStage reference;
        auto configure = [&](int section, int hz, float q, float gain, int bypass)
        {
            UserSetEqFreqAndQ(kInstance, section, hz, q);
            UserSetEqGain(kInstance, section, gain);
            UserSetEqBypass(kInstance, section, bypass);
            LatticeSetFreqAndQ(&reference.sections[section], hz, kDefaultSampleRate, q);
            LatticeSetGain(&reference.sections[section], gain);
            LatticeSetBypass(&reference.sections[section], bypass);
        };
        auto setGain = [&](int channel, float gain)
        {
            UserSetUserGain(kInstance, channel, gain);
            reference.targetGains[channel] = gain;
        };
        configure(kUserBassSection, 120, 0.9f, 3.0f, 0); // ramps over many blocks
        configure(kUserTrebleSection, 6000, 2.0f, 0.3f, 0);
        setGain(0, 0.7f);
        setGain(1, 1.8f);

        const int blockSizes[] = {64, 512, 1, 0, 2048, 300, 1000, 7};
        uint32_t seed = 10;
        for (int round = 0; round < 12; ++round)
        {
            if (round == 4)
            {
                configure(kUserBassSection, 120, 0.9f, 0.5f, 0); // reverses the running ramp
                setGain(0, 0.01f);
            }
            if (round == 6)
                configure(kUserTrebleSection, 9000, 1.0f, 0.3f, 1);
            if (round == 8)
                configure(kUserBassSection, 60, 4.0f, 1.02f, 0); // small change: at once
            for (int frames : blockSizes)
            {
                std::vector<float> stage = signals::noise(frames * channels, 0.8, ++seed);
                std::vector<float> expected = stage;
                float peaks[2] = {};
                VykUserProcess(kInstance, stage.data(), frames, channels);
                reference.process(expected.data(), frames, channels, peaks);
                if (!stage.empty())
                {
                    ASSERT_EQ(std::memcmp(stage.data(), expected.data(), stage.size() * sizeof(float)), 0)
                        << "round " << round << ", block of " << frames;
                }
                for (int ch = 0; ch < channels; ++ch)
                    ASSERT_EQ(meters()->values[kMeterUserPeak0 + ch], peaks[ch]);
            }
        }
    }
}

TEST_F(UserTest, BypassedStageOnlyMeasuresAndTheGainPathIgnoresTheStageBypass)
{
    UserSetEqGain(kInstance, kUserBassSection, 4.0f);
    UserSetUserGain(kInstance, 0, 0.5f);
    UserSetUserGain(kInstance, 1, 0.25f);
    UserSetBypass(kInstance, 1);
    VykResetAudio(kInstance);
    const std::vector<float> input = signals::interleave({signals::sine(100, kRate, 1024, 0.5), signals::noise(1024, 0.3)});

    std::vector<float> output = input;
    processUser(output, 2);
    EXPECT_EQ(output, input);
    EXPECT_EQ(meters()->values[kMeterUserPeak1], static_cast<float>(signals::peak(signals::channelOf(input, 2, 1), 512)));

    // The gain path leaves the tone alone and applies the gain although the stage is off.
    output = input;
    stages::processInBlocks(VykUserGainProcess, kInstance, output, 2, 1024);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ(output[i], input[i] * (i % 2 == 0 ? 0.5f : 0.25f)) << i;
}

// Position 0 puts the stage before the EQ, 1 after the multiband, anything else nowhere. The stage's
// own peak meter and the EQ's show where the gain acts; the input stays the same for every position.
TEST_F(UserTest, PositionPlacesTheStageInTheChain)
{
    constexpr float kGain = 4.0f;
    const std::vector<float> input =
        signals::interleave({signals::sine(440, kRate, 4096, 0.05), signals::sine(660, kRate, 4096, 0.05)});
    struct Result
    {
        float userPeak, eqPeak, multiBandPeak;
        std::vector<float> output;
    };
    auto run = [&](int position)
    {
        UserSetEqPos(kInstance, position);
        EXPECT_EQ(UserGetEqPos(kInstance), position);
        UserSetUserGain(kInstance, 0, kGain);
        UserSetUserGain(kInstance, 1, kGain);
        VykResetAudio(kInstance);
        std::vector<float> samples = input;
        for (int start = 0; start < 4096; start += 512)
            VykProcess(kInstance, samples.data() + start * 2, nullptr, 512, 2);
        return Result{meters()->values[kMeterUserPeak0], meters()->values[kMeterEqPeak0],
                      meters()->values[kMeterMultiBandPeak0], samples};
    };
    const Result nowhere = run(2);
    const Result beforeEq = run(0);
    const Result afterMultiBand = run(1);
    const Result alsoNowhere = run(-1);

    EXPECT_EQ(nowhere.userPeak, 0.0f) << "the stage never ran";
    EXPECT_EQ(alsoNowhere.userPeak, 0.0f);
    EXPECT_EQ(alsoNowhere.output, nowhere.output);
    // Before the EQ: the EQ sees the gain.
    EXPECT_NEAR(beforeEq.eqPeak, kGain * nowhere.eqPeak, 1e-3 * kGain * nowhere.eqPeak);
    // After the multiband: EQ and multiband as without the stage, the stage scales the multiband's output.
    EXPECT_EQ(afterMultiBand.eqPeak, nowhere.eqPeak);
    EXPECT_EQ(afterMultiBand.multiBandPeak, nowhere.multiBandPeak);
    EXPECT_EQ(afterMultiBand.userPeak, kGain * nowhere.multiBandPeak);
    EXPECT_NE(afterMultiBand.output, nowhere.output);
    EXPECT_NE(beforeEq.output, afterMultiBand.output);
}

TEST_F(UserTest, EngineBypassRunsOnlyTheUserGain)
{
    UserSetEqGain(kInstance, kUserBassSection, 8.0f);
    UserSetEqPos(kInstance, 2); // the gain acts on the bypass path wherever the stage sits
    UserSetUserGain(kInstance, 0, 0.5f);
    UserSetUserGain(kInstance, 1, 2.0f);
    VykSetBypass(kInstance, 1);
    const std::vector<float> input = signals::interleave({signals::noise(4096, 0.4, 5u), signals::noise(4096, 0.4, 6u)});
    std::vector<float> output = input;
    for (int start = 0; start < 4096; start += 2048)
        VykProcess(kInstance, output.data() + start * 2, nullptr, 2048, 2);
    for (int n = 2048; n < 4096; ++n)
    {
        ASSERT_EQ(output[2 * n], input[2 * n] * 0.5f) << n;
        ASSERT_EQ(output[2 * n + 1], input[2 * n + 1] * 2.0f) << n;
    }
}

TEST_F(UserTest, WholeBlockAppliesOnlyWhatChanged)
{
    const int slot = kInstance;
    stages::changeBlock(slot, &MasterBlock::user,
                        [](UserBlock& b)
                        {
                            b.bypass = 0;
                            b.gain[0] = 0.5f;
                            b.gain[1] = 0.75f;
                            b.sections[kUserBassSection] = {2.0f, 1.0f, 200.0f, 0};
                            b.eqPosition = 1;
                        },
                        UserSetAll);
    EXPECT_EQ(UserGetUserGain(slot, 0), 0.5f);
    EXPECT_EQ(UserGetUserGain(slot, 1), 0.75f);
    EXPECT_EQ(UserGetEqPos(slot), 1);

    // A gain set directly survives a block whose gain field did not change.
    UserSetUserGain(slot, 0, 0.3f);
    stages::changeBlock(slot, &MasterBlock::user, [](UserBlock& b) { b.gain[1] = 0.6f; }, UserSetAll);
    EXPECT_EQ(UserGetUserGain(slot, 0), 0.3f);
    EXPECT_EQ(UserGetUserGain(slot, 1), 0.6f);

    // The bass ramp keeps running through a block whose bass gain did not change and restarts from
    // where it stands when it did; the response at the centre shows where the ramp stands.
    UserSetUserGain(slot, 0, 1.0f);
    UserSetEqBypass(slot, kUserTrebleSection, 1);
    VykResetAudio(slot); // the bass lands on 2.0
    stages::changeBlock(slot, &MasterBlock::user, [](UserBlock& b) { b.sections[kUserBassSection].gain = 1.0f; },
                        UserSetAll);
    std::vector<float> block(64, 0.0f);
    VykUserProcess(slot, block.data(), 64, 1); // one step down: 2 - 0.0592537
    stages::changeBlock(slot, &MasterBlock::user, [](UserBlock& b) { b.gain[1] = 0.5f; }, UserSetAll);
    VykUserProcess(slot, block.data(), 64, 1); // unchanged bass gain: the ramp goes on
    std::vector<float> x = signals::impulse(8192);
    VykUserProcess(slot, x.data(), 8192, 1);   // third step
    const double expected = 2.0 - 3.0 * kLatticeGainStep;
    EXPECT_NEAR(std::abs(signals::dftAt(x, 200.0, kRate)), expected, 1e-3);
    // A changed gain restarts the ramp from the current value: 1.8222 -> 3 is a step up.
    stages::changeBlock(slot, &MasterBlock::user, [](UserBlock& b) { b.sections[kUserBassSection].gain = 3.0f; },
                        UserSetAll);
    VykUserProcess(slot, block.data(), 64, 1);
    x = signals::impulse(8192);
    VykUserProcess(slot, x.data(), 8192, 1);
    EXPECT_NEAR(std::abs(signals::dftAt(x, 200.0, kRate)), expected + 2.0 * kLatticeGainStep, 1e-3);
}

TEST_F(UserTest, ProtocolUserGainForAllTakesEveryValueInTurn)
{
    PlatformSetNumActiveInstances(2);
    // Each write snapshots first, so writing back a value the store saw before still counts as a change.
    for (float gain : {0.5f, 1.0f, 0.5f, 0.25f, 1.0f})
    {
        SCOPED_TRACE(gain);
        void* block = VYKCommGetBlockData(kBlockUserGainAll, 0, nullptr);
        VYKCommSaveState(0);
        std::memcpy(block, &gain, sizeof(gain));
        VYKCommGetPlatformCallback()(kBlockUserGainAll, 0, block, nullptr);
        for (int slot : {0, 1})
        {
            EXPECT_EQ(UserGetUserGain(slot, 0), gain) << slot;
            EXPECT_EQ(UserGetUserGain(slot, 1), gain) << slot;
        }
        EXPECT_EQ(UserGetUserGain(2, 0), 1.0f);
    }
}

TEST_F(UserTest, OutsideValuesAreCheckedBeforeTheyAct)
{
    // Getters and setters of instances outside the table.
    for (int bad : {-1, 20, 1000})
    {
        SCOPED_TRACE(bad);
        UserSetEqPos(bad, 1);
        UserSetUserGain(bad, 0, 0.0f);
        EXPECT_EQ(UserGetEqPos(bad), 0);
        EXPECT_EQ(UserGetUserGain(bad, 0), 1.0f);
        EXPECT_EQ(UserGetBypass(bad), 0);
        std::vector<float> x(64, 0.5f);
        VykUserProcess(bad, x.data(), 32, 2);
        VykUserGainProcess(bad, x.data(), 32, 2);
        EXPECT_EQ(x, std::vector<float>(64, 0.5f));
    }
    for (int i = 0; i < kMaxInstances; ++i)
        EXPECT_EQ(UserGetEqPos(i), 0);
    EXPECT_EQ(UserGetUserGain(kInstance, 2), 1.0f);

    // NaN-safe gains: NaN gives silence, absurd values +40 dB; the tone sections clamp their own.
    UserSetUserGain(kInstance, 0, kNaN);
    EXPECT_EQ(UserGetUserGain(kInstance, 0), 0.0f);
    UserSetUserGain(kInstance, 1, 1e30f);
    EXPECT_EQ(UserGetUserGain(kInstance, 1), kMaxLinearGain);
    UserSetUserGain(kInstance, 1, -3.0f);
    EXPECT_EQ(UserGetUserGain(kInstance, 1), 0.0f);

    // Coefficient blocks: only sections 0 and 1, only finite, stable and bounded coefficients. A loaded
    // section with gain 2 at its centre shows in the response; a refused block changes nothing.
    UserSetUserGain(kInstance, 0, 1.0f);
    UserSetEqBypass(kInstance, kUserTrebleSection, 1);
    UserSetEqBypass(kInstance, kUserBassSection, 0);
    UserSetEqFreqAndQ(kInstance, kUserBassSection, 1000, 2.0f);
    UserSetEqGain(kInstance, kUserBassSection, 1.0f);
    VykResetAudio(kInstance);
    LatticeFilter designed;
    LatticeState scratch[2];
    LatticeInit(&designed, scratch, kRate);
    computeBellFilter(&designed, 1000.0f, 2.0f, kRate);
    const EqCoefBlock good = {0, 1.5f, -0.5f, designed.k2, designed.k1};
    // Loaded mixes last until the section's next gain step or reset, so each block is loaded into a
    // freshly reset stage.
    auto centreGain = [&](EqCoefBlock* block)
    {
        VykResetAudio(kInstance);
        UserSetPeqCoefs(kInstance, block);
        std::vector<float> x = signals::impulse(8192);
        VykUserProcess(kInstance, x.data(), 8192, 1);
        return std::abs(signals::dftAt(x, 1000.0, kRate));
    };
    const EqCoefBlock refused[] = {
        {2, 1.5f, -0.5f, designed.k2, designed.k1},  {-1, 1.5f, -0.5f, designed.k2, designed.k1},
        {0, kNaN, -0.5f, designed.k2, designed.k1},  {0, 1.5f, -0.5f, kNaN, designed.k1},
        {0, 1.5f, -0.5f, designed.k2, kNaN},         {0, 1.5f, -0.5f, 1.0f, 0.0f},
        {0, 1.5f, -0.5f, 0.5f, 1.6f},                {0, 1e6f, -0.5f, designed.k2, designed.k1},
    };
    for (EqCoefBlock block : refused)
        EXPECT_NEAR(centreGain(&block), 1.0, 1e-4) << "band " << block.band;
    EqCoefBlock loaded = good;
    EXPECT_NEAR(centreGain(&loaded), 2.0, 1e-3);
    // Through the dispatcher a negative band lands here too, and is refused.
    VykResetAudio(kInstance);
    EqCoefBlock negative = {-5, 1.0f, 0.0f, 0.0f, 0.0f};
    void* store = VYKCommGetBlockData(kBlockEqCoef, kInstance, nullptr);
    std::memcpy(store, &negative, sizeof(negative));
    VYKCommGetPlatformCallback()(kBlockEqCoef, kInstance, store, nullptr);
    EXPECT_NEAR(centreGain(nullptr), 1.0, 1e-4);
}
