// The VYKLib facade: slot claiming, tone controls, state blob, single parameters and callbacks.
#include "support/Signals.h"
#include "facade/FacadeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace
{
// Compares the whole record byte for byte, padding included, so two records match only when every
// stored byte is equal.
bool sameRecord(const MasterBlock& a, const MasterBlock& b)
{
    return std::memcmp(&a, &b, sizeof(MasterBlock)) == 0;
}

// A record whose band 0 and treble band settings are chosen by the test, loaded so the tone offsets
// are taken from it.
void loadWithBands(VYKLib& lib, const MasterBlock& record)
{
    // ASSERT_TRUE inside a void helper ends only this helper on failure. The calling test keeps
    // running, and its later checks then report against the previous record.
    ASSERT_TRUE(lib.loadProfileFromBuffer(&record, static_cast<long>(sizeof(record)), 0));
}
} // namespace

TEST(Facade, SlotsAreClaimedLowestFirstAndExternalNumbersFollowThem)
{
    // Two facades made in order claim slots 0 and 1, and the second starts out holding embedded
    // profile 1, the profile of its own slot number.
    auto first = std::make_unique<VYKLib>();
    auto second = std::make_unique<VYKLib>();
    EXPECT_EQ(first->getInstanceId(), 0);
    EXPECT_EQ(second->getInstanceId(), 1);
    MasterBlock record;
    second->getAll(&record);
    EXPECT_TRUE(sameRecord(record, gProfiles[1]));
    EXPECT_EQ(PlatformGetNumActiveInstances(), 2);

    // Destroying the first facade frees slot 0. External numbers count only active slots, so
    // external number 0 now maps to slot 1.
    first.reset();
    EXPECT_EQ(PlatformGetNumActiveInstances(), 1);
    EXPECT_EQ(VYKCommGetInstanceMapping(0), 1);
    // A new facade takes the freed lowest slot, and the mapping returns to slot order: 0 maps to 0
    // and 1 maps to 1.
    auto third = std::make_unique<VYKLib>();
    EXPECT_EQ(third->getInstanceId(), 0);
    EXPECT_EQ(VYKCommGetInstanceMapping(0), 0);
    EXPECT_EQ(VYKCommGetInstanceMapping(1), 1);
    EXPECT_EQ(PlatformGetNumActiveInstances(), 2);
}

TEST(Facade, TwentyFirstFacadeHasNoSlotAndDoesNothing)
{
    std::vector<std::unique_ptr<VYKLib>> facades;
    // Twenty facades take every slot, so the next facade is left with id -1.
    for (int i = 0; i < 20; ++i)
        facades.push_back(std::make_unique<VYKLib>());
    VYKLib extra;
    EXPECT_EQ(extra.getInstanceId(), -1);
    EXPECT_EQ(PlatformGetNumActiveInstances(), 20);

    // Slot 0's record is copied first so the test can show that none of the slotless facade's
    // calls reach another slot.
    const MasterBlock before = *VYKCommGetMasterBlock(0);
    std::vector<float> block(64, 0.5f);
    // Each call below is expected to be a no-op without a slot, and each getter is expected to
    // return zero or false.
    extra.process(block.data(), nullptr, 32, 2);
    extra.setEnabled(false);
    extra.setInputGain(3.0f);
    extra.setToneBassGain(2.0f);
    extra.loadEmbeddedProfile(5);
    extra.setAll(&gProfiles[3]);
    extra.setState(&gProfiles[3], 2048);
    extra.resetAudio();
    EXPECT_FALSE(extra.loadProfileFromBuffer(&gProfiles[3], 0));
    EXPECT_FALSE(extra.getEnabled());
    EXPECT_EQ(extra.getInputGain(), 0.0f);
    EXPECT_EQ(extra.getToneBassGain(), 0.0f);
    EXPECT_EQ(extra.getVersion(), 0);
    EXPECT_EQ(extra.getLatencySamples(), 0);
    EXPECT_TRUE(sameRecord(before, *VYKCommGetMasterBlock(0)));
    // The facades that do hold slots keep their default enabled state.
    for (const auto& facade : facades)
        EXPECT_TRUE(facade->getEnabled());
}

TEST(Facade, ConcurrentConstructionClaimsDistinctSlots)
{
    // Hosts create and destroy instances on several threads: no two live facades ever share a slot,
    // and every released slot is free again afterwards.
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    // Counts the live facades per slot. fetch_add returns the previous count, so a nonzero result
    // means two live facades share a slot. A negative id also counts as a clash: at most eight
    // facades are live at once (four threads times two), fewer than the twenty slots a full set
    // fills.
    std::atomic<int> owners[kMaxInstances] = {};
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round)
            {
                VYKLib a;
                VYKLib b;
                for (const VYKLib* lib : {&a, &b})
                    if (lib->getInstanceId() < 0 || owners[lib->getInstanceId()].fetch_add(1) != 0)
                        ++clashes;
                // Each count drops while the facade still holds its slot. Another thread can only
                // claim that slot after the destructors at the end of the round, and by then the
                // count is already zero.
                for (const VYKLib* lib : {&a, &b})
                    if (lib->getInstanceId() >= 0)
                        owners[lib->getInstanceId()].fetch_sub(1);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(clashes.load(), 0);
    // Once every thread has joined, no slot is active, and a new facade again takes slot 0.
    EXPECT_EQ(PlatformGetNumActiveInstances(), 0);
    VYKLib after;
    EXPECT_EQ(after.getInstanceId(), 0);
}

TEST(FacadeTone, GainsReadOneAfterEveryProfileLoad)
{
    // Gain 1 is the neutral tone setting: every embedded profile load resets both tone controls to
    // it.
    VYKLib lib;
    for (int profile = 0; profile < 20; ++profile)
    {
        SCOPED_TRACE(profile);
        lib.loadEmbeddedProfile(profile);
        EXPECT_FLOAT_EQ(lib.getToneBassGain(), 1.0f);
        EXPECT_FLOAT_EQ(lib.getToneTrebleGain(), 1.0f);
    }
}

TEST(FacadeTone, StepsAreAdditiveOnTheTypesField)
{
    VYKLib lib;
    MasterBlock record = gProfiles[0];
    record.bands[0].bandType = kBandTypeCompressor;
    record.bands[0].compMakeupGain = 2.0f;
    // For a compressor band, the bass control adds (gain - 1) to the makeup gain: 2.0 + (1.5 - 1)
    // = 2.5. The getter reads back the gain that was set.
    loadWithBands(lib, record);
    lib.setToneBassGain(1.5f);
    MultiBandBandBlock band;
    lib.getMultiBandBand(&band, 0);
    EXPECT_FLOAT_EQ(band.compMakeupGain, 2.5f);
    EXPECT_FLOAT_EQ(lib.getToneBassGain(), 1.5f);
    // The change is visible to the module's changed-field test.
    EXPECT_EQ(VYKCommCheckParamChanged(&VYKCommGetMasterBlock(lib.getInstanceId())->bands[0].compMakeupGain), 1);

    // For a limiter band, the step acts on the reciprocal of the threshold. Gain 1 leaves 0.5.
    // Gain 2 turns 1/0.5 = 2 into 2 + 1 = 3, so the threshold becomes 1/3.
    record.bands[0].bandType = kBandTypeLimiter;
    record.bands[0].limiterThreshold = 0.5f;
    loadWithBands(lib, record);
    lib.setToneBassGain(1.0f);
    lib.getMultiBandBand(&band, 0);
    EXPECT_FLOAT_EQ(band.limiterThreshold, 0.5f);
    lib.setToneBassGain(2.0f);
    lib.getMultiBandBand(&band, 0);
    EXPECT_FLOAT_EQ(band.limiterThreshold, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(lib.getToneBassGain(), 2.0f);

    // Clipper output gain and gain-only gain take the step directly, so a gain of 0.75 gives the
    // profile value minus 0.25.
    for (int type : {kBandTypeClipper, kBandTypeGain})
    {
        SCOPED_TRACE(type);
        record.bands[0].bandType = type;
        loadWithBands(lib, record);
        lib.setToneBassGain(0.75f);
        lib.getMultiBandBand(&band, 0);
        const float field = type == kBandTypeClipper ? band.clipperOutputGain : band.gainOnlyGain;
        const float profileValue =
            type == kBandTypeClipper ? record.bands[0].clipperOutputGain : record.bands[0].gainOnlyGain;
        EXPECT_FLOAT_EQ(field, profileValue - 0.25f);
    }

    // A type without a tone field reads 0 and leaves the band as it is.
    record.bands[0].bandType = 7;
    loadWithBands(lib, record);
    lib.setToneBassGain(3.0f);
    lib.getMultiBandBand(&band, 0);
    // The whole band is compared with the profile's band, so no field of a band of this type
    // changed.
    EXPECT_EQ(std::memcmp(&band, &record.bands[0], sizeof(band)), 0);
    EXPECT_EQ(lib.getToneBassGain(), 0.0f);
}

TEST(FacadeTone, TrebleActsOnTheHighestBandInUse)
{
    VYKLib lib;
    MasterBlock record = gProfiles[0];
    // Each band gets its own makeup gain, 0.5 + 0.1 * band, so band 2 holds 0.7 and band 4 holds
    // 0.9.
    for (int band = 0; band < kNumBands; ++band)
        record.bands[band].compMakeupGain = 0.5f + 0.1f * band;
    // With bands 3 and 4 off, band 2 is the highest band in use and takes the treble step of 1.25
    // - 1 = 0.25. Band 4 keeps its 0.9.
    record.bands[3].bandOff = 1;
    record.bands[4].bandOff = 1;
    loadWithBands(lib, record);
    lib.setToneTrebleGain(1.25f);
    MultiBandBandBlock band;
    lib.getMultiBandBand(&band, 2);
    EXPECT_FLOAT_EQ(band.compMakeupGain, 0.7f + 0.25f);
    lib.getMultiBandBand(&band, 4);
    EXPECT_FLOAT_EQ(band.compMakeupGain, 0.9f);

    // With every band on, band 4 is the highest band in use and gets 0.9 + 0.25.
    record.bands[3].bandOff = 0;
    record.bands[4].bandOff = 0;
    loadWithBands(lib, record);
    lib.setToneTrebleGain(1.25f);
    lib.getMultiBandBand(&band, 4);
    EXPECT_FLOAT_EQ(band.compMakeupGain, 0.9f + 0.25f);
}

TEST(FacadeState, BlobRoundTripsRecordAndToneOffsets)
{
    VYKLib source;
    VYKLib target;
    source.loadEmbeddedProfile(12);
    source.setToneBassGain(1.4f);
    source.setToneTrebleGain(0.8f);
    int size = 0;
    // The test expects this layout: the record first, zeros from byte 2048 to 3047, eight
    // tone-offset floats in bytes 3048 to 3079, then zeros up to 4048.
    const auto* blob = static_cast<const unsigned char*>(source.getState(&size));
    ASSERT_EQ(size, 4048);
    MasterBlock record;
    source.getAll(&record);
    EXPECT_EQ(std::memcmp(blob, &record, sizeof(record)), 0);
    for (int i = 2048; i < 3048; ++i)
        ASSERT_EQ(blob[i], 0) << i;
    for (int i = 3080; i < 4048; ++i)
        ASSERT_EQ(blob[i], 0) << i;

    // A full blob restores both the record and the tone offsets, so the tone gains read back as
    // they were set on the source.
    target.setState(blob, size);
    MasterBlock restored;
    target.getAll(&restored);
    EXPECT_TRUE(sameRecord(record, restored));
    EXPECT_FLOAT_EQ(target.getToneBassGain(), 1.4f);
    EXPECT_FLOAT_EQ(target.getToneTrebleGain(), 0.8f);

    // A bare record is applied, and the target's own offsets stay.
    target.loadEmbeddedProfile(0);
    // A 2048-byte blob holds only the record, so the target keeps the offsets from its own profile
    // 0 load.
    target.setState(blob, 2048);
    target.getAll(&restored);
    EXPECT_TRUE(sameRecord(record, restored));
    EXPECT_NE(target.getToneBassGain(), 1.4f);

    // An invalid record, or a blob too short to hold one, changes nothing.
    std::vector<unsigned char> invalid(blob, blob + size);
    // One changed byte makes the record fail validation, so this setState leaves profile 3 in
    // place. The 2047-byte blob is one byte short of a record and changes nothing either.
    invalid[916] = 2;
    target.loadEmbeddedProfile(3);
    target.setState(invalid.data(), size);
    target.setState(blob, 2047);
    target.getAll(&restored);
    EXPECT_TRUE(sameRecord(restored, gProfiles[3]));
}

TEST(FacadeParams, SensitivityEnabledAndGains)
{
    VYKLib lib;
    // Sensitivity 4 sets input gain 4 and output gain 0.5, and the output gain lands in the output
    // compressor field of the slot's record.
    lib.setSensitivity(4.0f);
    EXPECT_FLOAT_EQ(lib.getInputGain(), 4.0f);
    EXPECT_FLOAT_EQ(lib.getOutputGain(), 0.5f);
    EXPECT_FLOAT_EQ(lib.getSensitivity(), 4.0f);
    EXPECT_FLOAT_EQ(VYKCommGetMasterBlock(lib.getInstanceId())->outputCompressor.outputGain, 0.5f);

    // Disabling sets the engine's bypass flag for the slot without muting it.
    lib.setEnabled(false);
    EXPECT_FALSE(lib.getEnabled());
    EXPECT_EQ(VykGetBypass(lib.getInstanceId()), 1);
    EXPECT_EQ(VykIsMuted(lib.getInstanceId()), 0);
    lib.setEnabled(true);
    EXPECT_TRUE(lib.getEnabled());

    lib.setMuteState(true);
    EXPECT_TRUE(lib.getMuteState());
    lib.setMuteState(false);
    EXPECT_FALSE(lib.getMuteState());
    EXPECT_EQ(lib.getVersion(), 0x05000302);
    // The sample rate is stored in the engine instance that belongs to this facade's slot.
    lib.setSampleRate(96000);
    EXPECT_EQ(gVykInstances[lib.getInstanceId()].sampleRate, 96000);
}

TEST(FacadeParams, BlockSettersStoreAndGettersCopyOut)
{
    VYKLib lib;
    OutputBlock output;
    // The block is read out first so that only the left delay changes. The store then flags that
    // field as changed and leaves the right delay unflagged.
    lib.getOutput(&output);
    output.leftDelayMs = 3.0f;
    lib.setOutput(&output);
    OutputBlock readBack{};
    lib.getOutput(&readBack);
    EXPECT_EQ(readBack.leftDelayMs, 3.0f);
    EXPECT_EQ(VYKCommCheckParamChanged(&VYKCommGetMasterBlock(lib.getInstanceId())->output.leftDelayMs), 1);
    EXPECT_EQ(VYKCommCheckParamChanged(&VYKCommGetMasterBlock(lib.getInstanceId())->output.rightDelayMs), 0);

    MultiBandBandBlock band;
    lib.getMultiBandBand(&band, 4);
    band.compAttackMs = 7.0f;
    // Band indices 5 and -1 fall outside the bands and are ignored, so band 4 keeps its old attack
    // until it is written by its own index.
    lib.setMultiBandBand(&band, 5);
    lib.setMultiBandBand(&band, -1);
    MultiBandBandBlock stored;
    lib.getMultiBandBand(&stored, 4);
    EXPECT_NE(stored.compAttackMs, 7.0f);
    lib.setMultiBandBand(&band, 4);
    lib.getMultiBandBand(&stored, 4);
    EXPECT_EQ(stored.compAttackMs, 7.0f);

    // After setVyk with these values, the engine reports bypass 1 for the slot.
    VYKBlock vyk{44100, 1};
    lib.setVyk(&vyk);
    EXPECT_EQ(VykGetBypass(lib.getInstanceId()), 1);
}

namespace
{
struct Invocation
{
    int channel = -1;
    int slot = -1;
    void* userData = nullptr;
    int count = 0;
};
// Filled in by recordInvocation. The count shows whether the callback ran at all.
Invocation sInvocation;
void recordInvocation(int channel, int slot, void*, void* userData)
{
    sInvocation.channel = channel;
    sInvocation.slot = slot;
    sInvocation.userData = userData;
    ++sInvocation.count;
}

// Stays 0 on targets other than x86-64, where readCsr never reads the register.
unsigned sCsrInsideProcess = 0;
// Passed to VykMute below. The test expects it to run inside process, so it captures the control
// register as it is during processing.
void readCsr(int)
{
#if defined(__x86_64__)
    sCsrInsideProcess = _mm_getcsr();
#endif
}
} // namespace

TEST(FacadeCallbacks, StoreAppliesResetToneOffsetsAndReachTheInvokeCallback)
{
    VYKLib lib;
    int userData = 0;
    lib.setCommandInvokeCallback(recordInvocation, &userData);
    // The bass gain moves away from 1 first so that the reset done by the store can be seen.
    lib.setToneBassGain(1.7f);
    sInvocation = {};
    // Applying a whole record through the store calls the invoke callback with channel 1, the slot
    // and the user data, and resets the tone offsets, so bass reads 1 again.
    VYKLoadProfile(4, lib.getInstanceId(), nullptr); // a whole-record apply through the store
    EXPECT_EQ(sInvocation.channel, 1);
    EXPECT_EQ(sInvocation.slot, lib.getInstanceId());
    EXPECT_EQ(sInvocation.userData, &userData);
    EXPECT_FLOAT_EQ(lib.getToneBassGain(), 1.0f);

    // A slot without a facade is ignored.
    sInvocation = {};
    // Slot 19 has no facade in this test, so nothing is invoked. startListener(0) is expected to
    // fail.
    VYKLoadProfile(4, 19, nullptr);
    EXPECT_EQ(sInvocation.count, 0);
    EXPECT_FALSE(lib.startListener(0));
}

TEST(FacadeProcess, ResetAudioForgetsTheTailOfWhatWasPlayed)
{
    VYKLib kept;
    VYKLib reset;
    // Both facades play the same four 1024-frame blocks of loud noise, so both chains hold the
    // same tail.
    for (VYKLib* lib : {&kept, &reset})
    {
        lib->loadEmbeddedProfile(8);
        lib->setSampleRate(48000);
        std::vector<float> loud =
            signals::interleave({signals::noise(4096, 0.9, 1u), signals::noise(4096, 0.9, 2u)});
        for (int offset = 0; offset < 4096; offset += 1024)
            lib->process(loud.data() + 2 * offset, nullptr, 1024, 2);
    }
    // Only one facade is reset. Silence played through it then comes out as exact zeros, while the
    // kept facade still plays its tail.
    reset.resetAudio();
    for (VYKLib* lib : {&kept, &reset})
    {
        std::vector<float> silence(2 * 1024, 0.0f);
        lib->process(silence.data(), nullptr, 1024, 2);
        EXPECT_EQ(signals::peak(silence) == 0.0, lib == &reset) << "slot " << lib->getInstanceId();
    }
}

#if defined(__x86_64__)
TEST(FacadeProcess, FlushToZeroOnlyForTheDurationOfTheCall)
{
    VYKLib lib;
    // The flush-to-zero and denormals-are-zero bits of MXCSR (0x8000 and 0x0040) must be clear
    // beforehand, or a change could not be seen.
    const unsigned before = _mm_getcsr();
    ASSERT_EQ(before & 0x8040u, 0u);
    // With the slot bypassed and muted, readCsr runs as the mute callback. Inside processing both
    // bits must be set, and after the call the register must be exactly as before.
    VykSetBypass(lib.getInstanceId(), 1);
    VykMute(lib.getInstanceId(), readCsr);
    std::vector<float> block(2 * 2048, 0.5f);
    for (int n = 0; n < 2; ++n)
        lib.process(block.data(), nullptr, 2048, 2);
    EXPECT_EQ(sCsrInsideProcess & 0x8040u, 0x8040u);
    EXPECT_EQ(_mm_getcsr(), before);
    VykUnmute(lib.getInstanceId());
}
#endif

TEST(FacadeLatency, ReportedLatencyMatchesTheMeasuredDelay)
{
    VYKLib lib;
    lib.setSampleRate(48000);
    // The chain's crossover and high-pass filters add a few samples of group delay on top of the
    // reported look-ahead.
    for (int profile : {0, 6, 8, 10, 12, 19})
    {
        SCOPED_TRACE(profile);
        lib.loadEmbeddedProfile(profile);
        const int latency = lib.getLatencySamples();
        EXPECT_EQ(latency, lib.getChainLatencySamples());
        EXPECT_GT(latency, 0);

        // 8192 stereo frames of noise from a fixed seed, so every run sees the same signal.
        std::vector<float> input(2 * 8192);
        unsigned seed = 12345;
        for (float& v : input)
        {
            seed = seed * 1664525u + 1013904223u;
            // seed >> 8 keeps 24 bits; dividing by 2^24 gives [0, 1), subtracting 0.5 and scaling
            // by 0.2 gives [-0.1, 0.1).
            v = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.2f; // quiet: dynamics stay calm
        }
        std::vector<float> output = input;
        // Processed in place in four 2048-frame blocks. The measured delay must lie within 4
        // samples of the reported latency.
        for (int offset = 0; offset < 8192; offset += 2048)
            lib.process(output.data() + 2 * offset, nullptr, 2048, 2);
        EXPECT_NEAR(signals::measuredDelay(input.data(), output.data(), 8192, 2, 512), latency, 4);
    }

    // With the chain bypassed only the user gain runs: no delay, while the configured look-ahead stays.
    lib.setEnabled(false);
    // Bypassing drops the reported latency to 0 while the chain's configured latency stays
    // positive.
    EXPECT_EQ(lib.getLatencySamples(), 0);
    EXPECT_GT(lib.getChainLatencySamples(), 0);
    lib.setEnabled(true);
}
