// The engine session: hand-over from the host's threads to the audio thread, state round trips, the
// bypass crossfade with its latency-exact dry path, and a clean slot for every new session.
#include "EngineSession.h"
#include "support/Signals.h"
#include "vyk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int kRate = 48000;

struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

Stereo noise(int frames, uint32_t seed, double amplitude = 0.5)
{
    return {signals::noise(frames, amplitude, seed), signals::noise(frames, amplitude, seed + 1000)};
}

Stereo silence(int frames)
{
    return {std::vector<float>(static_cast<size_t>(frames)), std::vector<float>(static_cast<size_t>(frames))};
}

// Processes `audio` in place in blocks of `blockFrames`.
void run(EngineSession& session, Stereo& audio, int blockFrames, bool hostBypassed = false)
{
    const int frames = static_cast<int>(audio.left.size());
    for (int offset = 0; offset < frames; offset += blockFrames)
    {
        float* channels[2] = {audio.left.data() + offset, audio.right.data() + offset};
        session.process(channels, 2, std::min(blockFrames, frames - offset), hostBypassed);
    }
}

Stereo append(const Stereo& a, const Stereo& b)
{
    Stereo joined = a;
    joined.left.insert(joined.left.end(), b.left.begin(), b.left.end());
    joined.right.insert(joined.right.end(), b.right.begin(), b.right.end());
    return joined;
}

MasterBlock recordOf(EngineSession& session)
{
    MasterBlock record;
    session.engine().getAll(&record);
    return record;
}

bool sameRecord(const MasterBlock& a, const MasterBlock& b)
{
    return std::memcmp(&a, &b, sizeof(MasterBlock)) == 0;
}

std::unique_ptr<EngineSession> preparedSession(int rate = kRate)
{
    auto session = std::make_unique<EngineSession>();
    session->prepare(rate);
    return session;
}

void processEmptyBlock(EngineSession& session)
{
    float* none[2] = {nullptr, nullptr};
    session.process(none, 2, 0, false);
}

// How the bypass is switched: the "VykBypassed" control, or the host's own bypass.
enum class Switch
{
    control,
    host,
};

struct BypassDriver
{
    EngineSession& session;
    Switch how;
    bool host = false;

    void set(bool bypassed)
    {
        if (how == Switch::control)
            session.setControl(kControlBypassed, bypassed ? 1.0f : 0.0f);
        else
            host = bypassed;
    }
    void process(Stereo& audio, int blockFrames) { run(session, audio, blockFrames, host); }
};
} // namespace

TEST(EngineSession, ReadingAStateAgreesWithReadingTheFacade)
{
    EngineSession session;
    VYKLib& lib = session.engine();
    for (int profile = 0; profile < kNumBuiltInProfiles; ++profile)
    {
        SCOPED_TRACE(profile);
        lib.loadEmbeddedProfile(profile);
        lib.setToneBassGain(1.37f);
        lib.setToneTrebleGain(0.61f);
        int size = 0;
        EngineState state;
        std::memcpy(state.data(), lib.getState(&size), state.size());
        for (int control = 0; control < kNumControls; ++control)
        {
            const auto fromState = readControl(state, static_cast<ControlId>(control));
            const auto fromLib = readControl(lib, static_cast<ControlId>(control));
            ASSERT_EQ(fromState.has_value(), fromLib.has_value()) << control;
            if (fromState)
            {
                EXPECT_EQ(std::memcmp(&*fromState, &*fromLib, sizeof(float)), 0) << control;
            }
        }
        // A profile as it loads: the offsets reset from the record read every tone gain as 0 dB.
        const auto loaded = EngineSession::embeddedProfileState(profile);
        ASSERT_TRUE(loaded);
        lib.loadEmbeddedProfile(profile);
        std::memcpy(state.data(), lib.getState(&size), state.size());
        EXPECT_EQ(std::memcmp(loaded->data(), state.data(), state.size()), 0);
    }
}

TEST(EngineSession, WholeRecordsAndControlsReachThePreparedEngineAtBlockStart)
{
    struct Case
    {
        const char* name;
        bool prepared;
    };
    for (const Case c : {Case{"prepared: at the next block", true}, Case{"not prepared: at once", false}})
    {
        SCOPED_TRACE(c.name);
        auto session = std::make_unique<EngineSession>();
        if (c.prepared)
            session->prepare(kRate);
        const MasterBlock before = recordOf(*session);

        const auto profile = EngineSession::embeddedProfileState(7);
        ASSERT_TRUE(profile);
        session->loadEmbeddedProfile(7, session->controlsFor(*profile));
        EXPECT_EQ(sameRecord(recordOf(*session), before), c.prepared);
        // The message side sees the record on its way, whether or not a block has run.
        EXPECT_EQ(std::memcmp(session->currentState().data(), profile->data(), profile->size()), 0);
        processEmptyBlock(*session);
        EXPECT_TRUE(sameRecord(recordOf(*session), gProfiles[7]));

        session->setControl(kControlDrive, 4.0f);
        if (c.prepared)
        {
            EXPECT_NE(session->engine().getInputGain(), gainFromDb(4.0f));
            // A change still on its way has no engine value yet.
            EXPECT_FALSE(session->currentControls()[kControlDrive].has_value());
            processEmptyBlock(*session);
        }
        // Without an audio thread, reading the controls applies the change first.
        EXPECT_FLOAT_EQ(*session->currentControls()[kControlDrive], 4.0f);
        EXPECT_EQ(session->engine().getInputGain(), gainFromDb(4.0f));

        // The newest of several records handed over before a block wins.
        for (int profile = 2; profile <= 4; ++profile)
        {
            const auto state = EngineSession::embeddedProfileState(profile);
            session->loadEmbeddedProfile(profile, session->controlsFor(*state));
        }
        processEmptyBlock(*session);
        EXPECT_TRUE(sameRecord(recordOf(*session), gProfiles[4]));
    }
}

TEST(EngineSession, RestoredStateReadsBackByteForByteWithTheShownValuesApplied)
{
    // A record whose control fields lie off the parameters' grid: the values the parameters show are
    // rounded, and must not be pushed back into the record.
    MasterBlock record = gProfiles[11];
    record.input.gain = gainFromDb(2.37f);
    record.stereoWiden.sGain = gainFromDb(3.21f);
    EngineState blob{};
    std::memcpy(blob.data(), &record, sizeof(record));
    const float offsets[8] = {0.125f, -0.25f, 0.0f, 0.5f, 0.0625f, 0.0f, -0.125f, 0.25f};
    std::memcpy(blob.data() + kEngineStateBassOffsets, offsets, sizeof(offsets));

    for (bool prepared : {true, false})
    {
        SCOPED_TRACE(prepared ? "prepared" : "not prepared");
        auto session = std::make_unique<EngineSession>();
        if (prepared)
            session->prepare(kRate);
        const auto state = session->stateFromBlob(blob.data(), static_cast<int>(blob.size()));
        ASSERT_TRUE(state);
        auto shown = session->controlsFor(*state);
        for (int control = 0; control < kNumControls; ++control)
            shown[static_cast<size_t>(control)] = snapToControl(static_cast<ControlId>(control), shown[control]);
        session->restoreState(*state, shown);
        EXPECT_EQ(session->getControl(kControlDrive), 2.5f);

        EXPECT_EQ(session->currentState(), blob);
        auto audio = noise(4096, 3);
        run(*session, audio, 64);
        EXPECT_EQ(session->currentState(), blob);
        // The host setting the parameters to the values it was shown changes nothing either.
        for (int control = 0; control < kNumControls; ++control)
            session->setControl(static_cast<ControlId>(control), shown[static_cast<size_t>(control)]);
        run(*session, audio, 64);
        EXPECT_EQ(session->currentState(), blob);
    }

    // A blob that fails validation or is too short restores nothing.
    EngineSession session;
    std::vector<unsigned char> garbage(4048, 0xFF);
    EXPECT_FALSE(session.stateFromBlob(garbage.data(), static_cast<int>(garbage.size())));
    EXPECT_FALSE(session.stateFromBlob(blob.data(), 2047));
}

TEST(EngineSession, BypassedOutputIsTheLatestInputDelayedByTheLatencyWithTheUserGainOfItsBypass)
{
    for (Switch how : {Switch::control, Switch::host})
    {
        SCOPED_TRACE(how == Switch::control ? "VykBypassed" : "host bypass");
        auto session = preparedSession();
        const int latency = session->getLatency();
        ASSERT_GT(latency, 0);
        BypassDriver bypass{*session, how};
        // The user gain belongs to the engine, whose own bypass keeps it: "VykBypassed" carries it,
        // the host's bypass passes the input untouched. The reset lands both gains on their targets.
        UserBlock user;
        session->engine().getUser(&user);
        user.gain[0] = 0.5f;
        user.gain[1] = 0.25f;
        session->engine().setUser(&user);
        session->reset();
        const float leftGain = how == Switch::control ? 0.5f : 1.0f;
        const float rightGain = how == Switch::control ? 0.25f : 1.0f;

        // An earlier bypass period, then the chain, then bypass again: the second bypass plays the
        // input of its own time, never samples of the first.
        bypass.set(true);
        auto first = noise(6000, 40);
        bypass.process(first, 64);
        bypass.set(false);
        auto chain = noise(6000, 41);
        bypass.process(chain, 64);
        bypass.set(true);
        const auto input = noise(8192, 42);
        auto output = input;
        bypass.process(output, 64);

        // From the end of the crossfade on: exactly the input of the chain's latency ago, which is
        // what the host is told, with the user gain under "VykBypassed".
        const int fade = EngineSession::crossfadeFrames(kRate);
        const auto history = append(chain, input);
        for (int i = fade; i < 8192; ++i)
        {
            const size_t source = chain.left.size() + static_cast<size_t>(i) - static_cast<size_t>(latency);
            ASSERT_EQ(output.left[static_cast<size_t>(i)], history.left[source] * leftGain) << i;
            ASSERT_EQ(output.right[static_cast<size_t>(i)], history.right[source] * rightGain) << i;
        }
        if (how == Switch::control)
            EXPECT_FALSE(session->engine().getEnabled());
        else
            EXPECT_TRUE(session->engine().getEnabled());
    }
}

TEST(EngineSession, CrossfadeLastsTenMillisecondsEitherWay)
{
    struct Case
    {
        int rate;
        int frames;
    };
    for (const Case c : {Case{44100, 441}, Case{48000, 480}, Case{88200, 882}, Case{96000, 960}, Case{192000, 1920}})
    {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(EngineSession::crossfadeFrames(c.rate), c.frames);
        auto session = preparedSession(c.rate);
        const int latency = session->getLatency();
        auto warm = noise(c.rate / 4, 50);
        run(*session, warm, 256);

        // Into bypass: the output reaches the delayed input exactly after the fade, not before.
        session->setControl(kControlBypassed, 1.0f);
        const auto input = noise(4 * c.frames, 51);
        auto output = input;
        run(*session, output, 128);
        const auto history = append(warm, input);
        auto delayed = [&](int i) { return history.left[warm.left.size() + static_cast<size_t>(i - latency)]; };
        EXPECT_NE(output.left[static_cast<size_t>(c.frames - 1)], delayed(c.frames - 1));
        for (int i = c.frames; i < 4 * c.frames; ++i)
            ASSERT_EQ(output.left[static_cast<size_t>(i)], delayed(i)) << i;

        // On a steady sine no step exceeds what the ramp allows, either way: the sine's own slope in the
        // louder of the two paths plus the difference of the paths spread over the crossfade.
        const int settle = latency + 2 * c.frames;
        const int wetFrames = latency + 3 * c.frames + c.rate / 20;
        const auto sine = signals::sine(1000.0, c.rate, settle + wetFrames + 3 * c.frames, 0.25);
        Stereo tone{sine, sine};
        Stereo settling{{sine.begin(), sine.begin() + settle}, {sine.begin(), sine.begin() + settle}};
        run(*session, settling, 128);
        Stereo out{{sine.begin() + settle, sine.end()}, {sine.begin() + settle, sine.end()}};
        session->setControl(kControlBypassed, 0.0f);
        Stereo wetPart{{out.left.begin(), out.left.begin() + wetFrames}, {out.right.begin(), out.right.begin() + wetFrames}};
        run(*session, wetPart, 128);
        session->setControl(kControlBypassed, 1.0f);
        Stereo dryPart{{out.left.begin() + wetFrames, out.left.end()}, {out.right.begin() + wetFrames, out.right.end()}};
        run(*session, dryPart, 128);
        const auto heard = append(wetPart, dryPart).left;

        // The chain restarts from silence and is briefly louder than the dry sine while its gain
        // stages settle, so the bound takes the loudest level heard: a 1 kHz sine at that level
        // moves at most peak x 2 pi 1000 / rate per sample, and the crossfade adds at most the
        // difference of the two paths spread over its length.
        double largestStep = 0.0;
        for (size_t i = 1; i < heard.size(); ++i)
            largestStep = std::max(largestStep, std::abs(static_cast<double>(heard[i] - heard[i - 1])));
        const double peak = std::max(signals::peak(heard), 0.25);
        const double allowed = peak * 2.0 * M_PI * 1000.0 / c.rate + (peak + 0.25) / c.frames;
        EXPECT_LE(largestStep, allowed);
    }
}

TEST(EngineSession, BrokenInputSamplesNeverReachTheOutputOnAnyPath)
{
    // The dry path does not run through the engine's input screening: a NaN or an infinity fed while
    // bypassed, or during either crossfade, must not come out of the delay line later.
    struct Case
    {
        const char* name;
        bool bypassBefore; // state before the broken block
        bool bypassAfter;  // switched at the broken block
    };
    const float broken[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1e30f};
    for (Switch how : {Switch::control, Switch::host})
        for (const Case c : {Case{"chain", false, false}, Case{"bypassed", true, true},
                             Case{"fading out", false, true}, Case{"fading in", true, false}})
        {
            SCOPED_TRACE(std::string(how == Switch::control ? "VykBypassed, " : "host bypass, ") + c.name);
            auto session = preparedSession();
            BypassDriver bypass{*session, how};
            bypass.set(c.bypassBefore);
            auto warm = noise(kRate / 4, 60);
            bypass.process(warm, 64);
            bypass.set(c.bypassAfter);
            auto audio = noise(kRate / 2, 61);
            for (size_t i = 0; i < std::size(broken); ++i)
            {
                audio.left[100 + 37 * i] = broken[i];
                audio.right[300 + 53 * i] = broken[i];
            }
            bypass.process(audio, 64);
            EXPECT_EQ(signals::firstOutOfBounds(audio.left, 4.0f), -1);
            EXPECT_EQ(signals::firstOutOfBounds(audio.right, 4.0f), -1);
            EXPECT_GT(signals::rms(audio.left, kRate / 4), 0.01) << "the signal goes on after the broken samples";
        }
}

TEST(EngineSession, LeavingBypassNeverPlaysTheChainsOldState)
{
    // Loud noise, a long bypass over silence, then the chain again: nothing of the noise comes back.
    for (Switch how : {Switch::control, Switch::host})
    {
        SCOPED_TRACE(how == Switch::control ? "VykBypassed" : "host bypass");
        auto session = preparedSession();
        BypassDriver bypass{*session, how};
        auto loud = noise(kRate, 60, 1.0);
        bypass.process(loud, 512);
        bypass.set(true);
        auto quiet = silence(2 * kRate);
        bypass.process(quiet, 512);
        bypass.set(false);
        auto after = silence(kRate / 2);
        bypass.process(after, 512);
        EXPECT_EQ(signals::peak(after.left), 0.0);
        EXPECT_EQ(signals::peak(after.right), 0.0);
    }

    // Two sessions with different histories sound the same once each has left a bypass in which
    // they heard the same input for longer than the latency.
    auto first = preparedSession();
    auto second = preparedSession();
    second->loadEmbeddedProfile(0, second->controlsFor(*EngineSession::embeddedProfileState(0)));
    auto a = noise(30000, 70, 1.0);
    run(*first, a, 256);
    auto b = noise(9000, 71, 0.2);
    run(*second, b, 100);
    for (auto* session : {first.get(), second.get()})
        session->setControl(kControlBypassed, 1.0f);
    const auto shared = noise(4000, 72);
    auto sharedA = shared;
    auto sharedB = shared;
    run(*first, sharedA, 256);
    run(*second, sharedB, 64);
    for (auto* session : {first.get(), second.get()})
        session->setControl(kControlBypassed, 0.0f);
    const auto tail = noise(12000, 73);
    auto tailA = tail;
    auto tailB = tail;
    run(*first, tailA, 256);
    run(*second, tailB, 256);
    EXPECT_EQ(tailA.left, tailB.left);
    EXPECT_EQ(tailA.right, tailB.right);
}

TEST(EngineSession, EveryNewSessionStartsOnProfileZeroWhateverTheSlotSaw)
{
    const auto input = noise(6000, 80);
    auto render = [&input](EngineSession& session) {
        session.prepare(kRate);
        auto audio = input;
        run(session, audio, 512);
        return audio;
    };
    std::vector<float> reference;
    int slot = -1;
    {
        EngineSession session;
        slot = session.engine().getInstanceId();
        EXPECT_TRUE(sameRecord(recordOf(session), gProfiles[0]));
        reference = render(session).left;
        // The first owner leaves the slot bypassed, driven, on another profile, at another rate.
        session.loadEmbeddedProfile(9, session.controlsFor(*EngineSession::embeddedProfileState(9)));
        session.setControl(kControlDrive, 10.0f);
        session.setControl(kControlLowGain, -6.0f);
        session.setControl(kControlBypassed, 1.0f);
        UserBlock user;
        session.engine().getUser(&user);
        user.gain[0] = 0.3f;
        user.eqPosition = 1;
        session.engine().setUser(&user);
        session.prepare(96000);
        auto more = noise(4000, 81);
        run(session, more, 512);
    }
    EngineSession again;
    ASSERT_EQ(again.engine().getInstanceId(), slot);
    EXPECT_TRUE(sameRecord(recordOf(again), gProfiles[0]));
    EXPECT_TRUE(again.engine().getEnabled());
    EXPECT_EQ(again.engine().getToneBassGain(), 1.0f);
    EngineSession neighbour; // another slot, the same start
    EXPECT_NE(neighbour.engine().getInstanceId(), slot);
    EXPECT_TRUE(sameRecord(recordOf(neighbour), gProfiles[0]));
    EXPECT_EQ(render(again).left, reference);
    EXPECT_EQ(render(neighbour).left, reference);
}

TEST(EngineSession, HostThreadsAndTheAudioThreadNeverMeetInTheEngine)
{
    // One thread sets all seven controls, loads profiles and restores states as fast as it can; the
    // other processes 64-frame blocks. Run under ThreadSanitizer, this finds any unsynchronised access.
    auto session = preparedSession();
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    double worst = 0.0;
    bool finite = true;
    std::thread audio([&] {
        auto input = noise(64 * 64, 90);
        std::vector<float> left(64);
        std::vector<float> right(64);
        for (long block = 0; !stop.load() || block < 10; ++block)
        {
            const size_t offset = static_cast<size_t>(block % 64) * 64;
            std::copy_n(input.left.begin() + static_cast<long>(offset), 64, left.begin());
            std::copy_n(input.right.begin() + static_cast<long>(offset), 64, right.begin());
            float* channels[2] = {left.data(), right.data()};
            session->process(channels, 2, 64, block % 97 == 0);
            for (int i = 0; i < 64; ++i)
            {
                finite = finite && std::isfinite(left[static_cast<size_t>(i)]) && std::isfinite(right[static_cast<size_t>(i)]);
                worst = std::max({worst, std::abs(static_cast<double>(left[static_cast<size_t>(i)])),
                                  std::abs(static_cast<double>(right[static_cast<size_t>(i)]))});
            }
            blocks.fetch_add(1);
        }
    });

    std::mt19937 random(91);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    long changes = 0;
    while (std::chrono::steady_clock::now() < until)
    {
        for (int control = 0; control < kNumControls; ++control)
        {
            const ControlSpec& meta = kControlSpecs[control];
            std::uniform_real_distribution<float> value(meta.minimum, meta.maximum);
            session->setControl(static_cast<ControlId>(control), snapToControl(static_cast<ControlId>(control), value(random)));
        }
        if (++changes % 3 == 0)
        {
            const int profile = static_cast<int>(random() % kNumBuiltInProfiles);
            const auto state = EngineSession::embeddedProfileState(profile);
            session->loadEmbeddedProfile(profile, session->controlsFor(*state));
        }
        else
        {
            const EngineState saved = session->currentState();
            if (const auto state = session->stateFromBlob(saved.data(), static_cast<int>(saved.size())))
                session->restoreState(*state, session->controlsFor(*state));
        }
        session->currentControls();
    }
    stop.store(true);
    audio.join();
    EXPECT_GT(blocks.load(), 10);
    EXPECT_GT(changes, 10);
    EXPECT_TRUE(finite);
    EXPECT_LT(worst, 8.0);
}
