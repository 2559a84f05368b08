// The plug-in processor as a host drives it, without a bundle: parameters and their texts, layouts,
// audio paths and pieces, the gain-reduction figure, latency, the host-state layouts and profile loads.
#include "support/Signals.h"
#include "ControlMapping.h"
#include "PluginProcessor.h"
#include "ProcessorState.h"
#include "vyk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace
{
// Sample rate for every prepared processor here unless a test prepares another, and the rate both
// processors must end at before any bit-exact comparison.
constexpr double kRate = 48000.0;

// Fills the channels one after another with uniform noise in [-0.5, 0.5) from a seeded Mersenne
// Twister. Within a run, the same seed and sizes always give the same buffer, which the tests use
// to build identical inputs for two processors.
juce::AudioBuffer<float> noiseBuffer(int channels, int frames, unsigned seed)
{
    juce::AudioBuffer<float> buffer(channels, frames);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            buffer.setSample(ch, i, dist(random));
    return buffer;
}

// Offers one input bus and one output bus. The result is whatever setBusesLayout reports: false
// when the processor refuses the pair.
bool setLayout(ZentravoVykAudioProcessor& processor, const juce::AudioChannelSet& in,
               const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    return processor.setBusesLayout(layout);
}

// A processor on the given built-in profile, prepared at 48 kHz.
std::unique_ptr<ZentravoVykAudioProcessor> makeProcessor(int profile = 0)
{
    auto processor = std::make_unique<ZentravoVykAudioProcessor>();
    processor->LoadEmbeddedProfile(profile);
    processor->prepareToPlay(kRate, 512);
    return processor;
}

// Processes `audio` in place as consecutive blocks of the given sizes. Each block is a non-owning
// view into the same channel memory, starting at the running offset, and the sizes must add up to
// no more than the buffer length. For example, {1000, 2000} on 3000 frames processes frames 0-999,
// then 1000-2999.
void processInBlocks(ZentravoVykAudioProcessor& processor, juce::AudioBuffer<float>& audio,
                     std::initializer_list<int> sizes)
{
    juce::MidiBuffer midi;
    int offset = 0;
    for (int size : sizes)
    {
        juce::AudioBuffer<float> view(audio.getArrayOfWritePointers(), audio.getNumChannels(), offset, size);
        processor.processBlock(view, midi);
        offset += size;
    }
}

// Engine slots keep their audio state when a processor goes and the next one claims the slot; every
// test starts from freshly initialised instances so that earlier tests' tails cannot leak in.
class Processor : public ::testing::Test
{
protected:
    // A non-zero return from VykInit stops the test before it touches any processor.
    void SetUp() override { ASSERT_EQ(VykInit(kMaxInstances), 0); }
};

// A byte comparison, so it also tells apart values that compare equal as floats, such as +0 and
// -0.
bool sameBlocks(const MasterBlock& a, const MasterBlock& b)
{
    // The whole record: the values the parameters show for a loaded profile (limited and rounded to
    // their steps) count as applied and are never pushed back into it.
    return std::memcmp(&a, &b, sizeof(MasterBlock)) == 0;
}

} // namespace

// Checks the fixed identity the host sees. It also checks that the parameter list matches
// kControlSpecs entry for entry and in the same order, with each entry a linear float parameter
// starting at 0.
TEST_F(Processor, IdentityAndParameters)
{
    ZentravoVykAudioProcessor processor;
    EXPECT_EQ(processor.getName(), "Ulmar");
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getProgramName(0), "");
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getParameters().state.getType().toString(), "ZentravoVykParams");

    // The tree state's processor is the one the parameters were registered with, so this is the
    // host's list, in registration order.
    const auto& params = processor.getParameters().processor.getParameters();
    ASSERT_EQ(params.size(), kNumControls);
    for (int i = 0; i < kNumControls; ++i)
    {
        const ControlSpec& meta = kControlSpecs[i];
        SCOPED_TRACE(meta.id);
        // A null result means the control was registered as some other parameter type.
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*>(params[i]);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getParameterID(), meta.id);
        EXPECT_EQ(parameter->getVersionHint(), 0);
        EXPECT_EQ(parameter->getName(100), meta.name);
        EXPECT_EQ(parameter->getLabel(), meta.label);
        EXPECT_EQ(parameter->range.start, meta.minimum);
        EXPECT_EQ(parameter->range.end, meta.maximum);
        EXPECT_EQ(parameter->range.interval, meta.step);
        EXPECT_EQ(parameter->range.skew, 1.0f);
        // Every control starts at the plain value 0, whatever its range.
        EXPECT_EQ(parameter->get(), 0.0f);
        EXPECT_TRUE(parameter->isAutomatable());
        EXPECT_FALSE(parameter->isMetaParameter());
    }
    // Indexing by control id is valid because the loop above proved the list follows kControlSpecs
    // order.
    auto* bypass = params[kControlBypassed];
    EXPECT_EQ(bypass->getText(0.0f, 100), "Enabled");
    EXPECT_EQ(bypass->getText(1.0f, 100), "Bypassed");
    auto* drive = params[kControlDrive];
    // The text round trip must give back "-0.5" as typed. The normalised value 1.0 is the top of
    // the range and shows as "10", with no decimals.
    EXPECT_EQ(drive->getText(drive->getValueForText("-0.5"), 100), "-0.5");
    EXPECT_EQ(drive->getText(1.0f, 100), "10");
}

// Only three pairs are accepted: mono to mono, mono to stereo and stereo to stereo. Stereo to
// mono, a surround input and a disabled bus on either side are refused.
TEST_F(Processor, AcceptsMonoMonoMonoStereoAndStereoStereoOnly)
{
    ZentravoVykAudioProcessor processor;
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    EXPECT_TRUE(setLayout(processor, mono, mono));
    EXPECT_TRUE(setLayout(processor, mono, stereo));
    EXPECT_TRUE(setLayout(processor, stereo, stereo));
    EXPECT_FALSE(setLayout(processor, stereo, mono));
    EXPECT_FALSE(setLayout(processor, juce::AudioChannelSet::create5point1(), stereo));
    EXPECT_FALSE(setLayout(processor, juce::AudioChannelSet::disabled(), stereo));
    EXPECT_FALSE(setLayout(processor, stereo, juce::AudioChannelSet::disabled()));
}

TEST_F(Processor, ParameterChangesReachTheEngineIgnoringCase)
{
    // Changes reach the engine at the start of the next block, on the audio thread; the bypass once
    // its crossfade is over.
    ZentravoVykAudioProcessor processor;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block(2, 1024);
    block.clear();
    // Ids match without regard to case, and an unknown id is ignored. The engine still shows its
    // old gain until a block runs.
    processor.parameterChanged("vykdrive", -10.0f);
    processor.parameterChanged("VYKBYPASSED", 1.0f);
    processor.parameterChanged("NoSuchParameter", 1.0f);
    EXPECT_FLOAT_EQ(processor.getEngine().getInputGain(), 1.0f);
    processor.processBlock(block, midi);
    // A drive of -10 dB becomes the linear input gain 10^(-10/20) ≈ 0.3162278.
    EXPECT_FLOAT_EQ(processor.getEngine().getInputGain(), 0.3162278f);
    EXPECT_FALSE(processor.getEngine().getEnabled());

    // Through the host parameter: the value is snapped to the step first.
    auto* drive = processor.getParameters().getParameter("VykDrive");
    // The plain value 3.2 is converted to the normalised range and lands on the grid point 3, so
    // the engine receives gainFromDb(3), not gainFromDb(3.2).
    drive->setValueNotifyingHost(drive->convertTo0to1(3.2f));
    processor.processBlock(block, midi);
    EXPECT_FLOAT_EQ(processor.getEngine().getInputGain(), gainFromDb(3.0f));
}

// An engine input gain of +12 dB lies beyond the drive range, so pulling it into the parameter
// limits it to the top, 10. The engine keeps +12 until the next block pushes the parameter's 10
// back.
TEST_F(Processor, UpdateVykControlsPullsEngineValuesOntoTheGrid)
{
    ZentravoVykAudioProcessor processor;
    processor.getEngine().setInputGain(gainFromDb(12.0f));
    processor.UpdateVykControls();
    auto* drive = processor.getParameters().getRawParameterValue("VykDrive");
    EXPECT_FLOAT_EQ(drive->load(), 10.0f);
    // The changed parameter's legal value reaches the engine with the next block.
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    processor.processBlock(empty, midi);
    EXPECT_FLOAT_EQ(processor.getEngine().getInputGain(), gainFromDb(10.0f));
    // Controls whose engine values were not touched stay at 0.
    EXPECT_FLOAT_EQ(processor.getParameters().getRawParameterValue("VykLowGain")->load(), 0.0f);
}

TEST_F(Processor, MonoInputIsProcessedAsIdenticalStereo)
{
    // Profile 10 leaves the bass AGC off: its unlinked compressor advances one shared makeup ramp per
    // channel, so with it the two channels agree only once the ramp has settled.
    auto processor = makeProcessor(10);
    // In this layout channel 1 belongs to the output bus only. The processor must fill it from
    // channel 0.
    ASSERT_TRUE(setLayout(*processor, juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo()));
    // Prepared again after the layout change, so processing uses the new channel counts.
    processor->prepareToPlay(kRate, 512);
    auto audio = noiseBuffer(2, 4096, 1);
    // Channel 1 starts silent, so anything found there afterwards was written by the processor.
    audio.clear(1, 0, 4096);
    processInBlocks(*processor, audio, {4096});
    // The check is exact float equality, sample for sample, and it stops at the first mismatch.
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(audio.getSample(0, i), audio.getSample(1, i)) << i;
}

// A single block of 5000 or 20000 frames must give the same bytes as the same audio fed in the
// listed pieces: 2048 + 2048 + 904 = 5000, and 16384 + 3616 = 20000.
TEST_F(Processor, LongBlocksEqualTheSameAudioInEngineSizedBlocks)
{
    struct Case
    {
        int frames;
        std::initializer_list<int> pieces;
    };
    const Case cases[] = {{5000, {2048, 2048, 904}}, {20000, {16384, 3616}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.frames);
        // Both processors use profile 0 and get the same seed-2 noise, so any difference comes
        // from the block split alone.
        auto whole = makeProcessor();
        auto pieces = makeProcessor();
        auto reference = noiseBuffer(2, c.frames, 2);
        // `audio` is a copy. `reference` is then overwritten by its own processing, so both
        // buffers end up as outputs being compared.
        auto audio = reference;
        processInBlocks(*whole, audio, {c.frames});
        processInBlocks(*pieces, reference, c.pieces);
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ(std::memcmp(audio.getReadPointer(ch), reference.getReadPointer(ch),
                                  sizeof(float) * static_cast<size_t>(c.frames)),
                      0);
    }
}

// With every band switched off, only the bass AGC gain meter feeds the reduction figure. The test
// writes values straight into this slot's meter area and reads back the figure that an empty block
// computes.
TEST_F(Processor, EmptyBlocksChangeNothingAndRefreshTheReductionFigure)
{
    auto processor = makeProcessor();
    const int slot = processor->getEngine().getInstanceId();
    for (int band = 0; band < kNumBands; ++band)
    {
        MultiBandBandBlock block;
        processor->getEngine().getMultiBandBand(&block, band);
        block.bandOff = 1;
        processor->getEngine().setMultiBandBand(&block, band);
    }
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;

    // A unity meter value gives a figure of 1.
    VYKCommGetMeters(slot)->values[kMeterBagcGain0] = 1.0f;
    processor->processBlock(empty, midi);
    EXPECT_EQ(processor->getReductionGain(), 1.0f);

    // A meter value of 150 comes back as 99, so the figure is capped there.
    VYKCommGetMeters(slot)->values[kMeterBagcGain0] = 150.0f;
    processor->processBlock(empty, midi);
    EXPECT_EQ(processor->getReductionGain(), 99.0f);

    // A band in use contributes its gain meter.
    MultiBandBandBlock block;
    processor->getEngine().getMultiBandBand(&block, 2);
    block.bandOff = 0;
    processor->getEngine().setMultiBandBand(&block, 2);
    // With band 2 in use and its meter at 0.5, the figure becomes 0.5, even though the AGC meter
    // still reads 150.
    VYKCommGetMeters(slot)->values[kMeterBandGain0 + 2] = 0.5f;
    processor->processBlock(empty, midi);
    EXPECT_EQ(processor->getReductionGain(), 0.5f);
}

// The latency reported to the host must equal the engine chain's latency. Each of the three paths
// must delay noise by that many samples: path 0 through the chain, path 1 through the engine's
// bypass, and path 2 through the host's bypass call.
TEST_F(Processor, ReportedLatencyHoldsOnEveryPath)
{
    auto processor = makeProcessor();
    const int latency = processor->getLatencySamples();
    EXPECT_EQ(latency, processor->getEngine().getChainLatencySamples());
    constexpr int kFrames = 8192;
    juce::MidiBuffer midi;

    for (int path = 0; path < 3; ++path)
    {
        SCOPED_TRACE(path);
        // Each path starts freshly prepared, so the previous path's delay lines do not leak into
        // the measurement.
        processor->prepareToPlay(kRate, 512);
        // Path 1 turns the engine's bypass on before the block. Paths 0 and 2 leave it off, and
        // path 2 calls processBlockBypassed instead.
        processor->parameterChanged("VykBypassed", path == 1 ? 1.0f : 0.0f);
        auto input = noiseBuffer(2, kFrames, 9);
        auto audio = input;
        if (path == 2)
            processor->processBlockBypassed(audio, midi);
        else
            processor->processBlock(audio, midi);
        // The paths around the chain are pure delays; through the chain, the crossover and high-pass
        // filters add a few samples of group delay on top of the look-ahead, which is what is reported.
        const int tolerance = path == 0 ? 4 : 0;
        // measuredDelay searches lags 0 to 1023 by cross-correlation, so this check holds only
        // while the latency stays below 1024 samples.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR(signals::measuredDelay(input.getReadPointer(ch), audio.getReadPointer(ch), kFrames), latency,
                        tolerance);
    }
}

// Two processors on profile 8 go through unrelated histories, with different audio, sample rates,
// drive settings and bypass paths. After prepareToPlay or reset(), they must produce
// byte-identical output from the same input along the chosen path. Any audio state that survives
// preparation or reset shows up as a difference.
TEST_F(Processor, DifferentHistoriesSoundBitIdenticalAfterPrepareOrReset)
{
    enum class Path
    {
        chain,
        chainBypassed, // the engine's bypass, delayed to the reported latency
        hostBypass,
    };
    struct Case
    {
        const char* name;
        bool viaPrepare; // prepareToPlay, or reset()
        Path path;
    };
    const Case cases[] = {
        {"prepare, chain", true, Path::chain},
        {"prepare, chain bypassed", true, Path::chainBypassed},
        {"prepare, host bypass", true, Path::hostBypass},
        {"reset, chain", false, Path::chain},
        {"reset, chain bypassed", false, Path::chainBypassed},
        {"reset, host bypass", false, Path::hostBypass},
    };
    juce::MidiBuffer midi;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto first = makeProcessor(8);
        auto second = makeProcessor(8);

        // The first plays loud noise at 48 kHz along every path.
        auto loud = noiseBuffer(2, 3000, 11);
        loud.applyGain(1.8f);
        // The split {1000, 2000} matches the noise length of 3000, so every frame is processed.
        processInBlocks(*first, loud, {1000, 2000});
        first->parameterChanged("VykBypassed", 1.0f);
        auto bypassed = noiseBuffer(2, 700, 12);
        processInBlocks(*first, bypassed, {700});
        first->parameterChanged("VykBypassed", 0.0f);
        auto hostBypassed = noiseBuffer(2, 900, 13);
        first->processBlockBypassed(hostBypassed, midi);

        // The second plays other noise at 96 kHz, then at 48 kHz with the drive moved and put back.
        second->prepareToPlay(96000.0, 512);
        auto other = noiseBuffer(2, 5000, 21);
        processInBlocks(*second, other, {512, 4488});
        // Both processors end at 48 kHz, so the reset cases, which do not prepare again, compare
        // equal rates.
        second->prepareToPlay(kRate, 512);
        second->parameterChanged("VykDrive", 8.0f);
        auto driven = noiseBuffer(2, 1500, 22);
        processInBlocks(*second, driven, {1500});
        // Drive goes back to 0 and bypass back off, so the controls match the first processor's,
        // and only the audio history differs.
        second->parameterChanged("VykDrive", 0.0f);
        second->parameterChanged("VykBypassed", 1.0f);
        auto secondBypassed = noiseBuffer(2, 300, 23);
        processInBlocks(*second, secondBypassed, {300});
        second->parameterChanged("VykBypassed", 0.0f);
        auto secondHostBypassed = noiseBuffer(2, 400, 24);
        second->processBlockBypassed(secondHostBypassed, midi);
        // A last ordinary block leaves fresh audio in the chain just before the reset or prepare.
        auto tail = noiseBuffer(2, 256, 25);
        processInBlocks(*second, tail, {256});

        auto a = noiseBuffer(2, 4096, 31);
        auto b = a;
        // Each processor is prepared or reset, then processes its own copy of the same input in
        // the same block sizes.
        for (auto [processor, audio] : {std::pair{first.get(), &a}, std::pair{second.get(), &b}})
        {
            if (c.viaPrepare)
                processor->prepareToPlay(kRate, 512);
            else
                processor->reset();
            // Only chainBypassed turns the engine's bypass on. The other two paths clear it, so
            // both processors enter with the same setting.
            processor->parameterChanged("VykBypassed", c.path == Path::chainBypassed ? 1.0f : 0.0f);
            if (c.path == Path::hostBypass)
                processor->processBlockBypassed(*audio, midi);
            else
                processInBlocks(*processor, *audio, {512, 1024, 2560});
        }
        // Both outputs must match to the byte, channel by channel.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(std::memcmp(a.getReadPointer(ch), b.getReadPointer(ch), sizeof(float) * 4096), 0) << ch;
    }
}

// Saves a processor on profile 11 that has a file path and two moved controls, then restores it
// into a fresh processor. It checks the engine record, the indices, the path and the controls, and
// then that saving again reproduces the same bytes.
TEST_F(Processor, StateRoundTripsEngineIndicesAndPath)
{
    auto source = makeProcessor(11);
    // The path contains non-ASCII characters given as UTF-8 bytes, so the round trip also covers
    // text encoding.
    source->setProfileFilePath(juce::String::fromUTF8("/tmp/Pr\xC3\xB6" "file \xE2\x99\xAB.ktvs"));
    source->getParameters().getParameter("VykLowGain")->setValueNotifyingHost(0.75f); // +6 dB
    source->getParameters().getParameter("VykDrive")->setValueNotifyingHost(0.75f);  // +5 dB
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    // A zero-length block hands both parameter changes to the engine, so they are part of the
    // saved engine record.
    source->processBlock(empty, midi);
    juce::MemoryBlock saved;
    source->getStateInformation(saved);
    // The exact size pins the current layout. The restore code tells layouts apart by size, as the
    // next test shows.
    ASSERT_EQ(saved.getSize(), 4604u);

    ZentravoVykAudioProcessor target;
    target.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    EXPECT_EQ(target.getProfileFilePath(), source->getProfileFilePath());
    EXPECT_EQ(target.getEmbeddedProfileIndex(), 11);
    // Restoring an embedded-profile selection leaves the file index at -1.
    EXPECT_EQ(target.getFileProfileIndex(), -1);
    MasterBlock a;
    MasterBlock b;
    source->getEngine().getAll(&a);
    target.getEngine().getAll(&b);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
    EXPECT_FLOAT_EQ(target.getEngine().getToneBassGain(), gainFromDb(6.0f));
    // The host parameters are not part of the blob, but they take the restored engine's values.
    EXPECT_EQ(target.getParameters().getRawParameterValue("VykDrive")->load(), 5.0f);
    EXPECT_EQ(target.getParameters().getRawParameterValue("VykLowGain")->load(), 6.0f);

    juce::MemoryBlock again;
    target.getStateInformation(again);
    // Saving the restored processor gives the same bytes, so nothing in the blob is lost or
    // re-encoded in the round trip.
    EXPECT_EQ(again, saved);
}

TEST_F(Processor, OlderStateLayoutsAndRefusals)
{
    auto source = makeProcessor(6);
    MasterBlock record;
    source->getEngine().getAll(&record);

    // A bare 2048-byte engine state: applied, indices and path untouched.
    ZentravoVykAudioProcessor target;
    target.setProfileFilePath("/keep/me.ktvs");
    // Exactly 2048 bytes is taken as a bare engine record. The file path set just before must
    // survive the restore.
    target.setStateInformation(&record, 2048);
    MasterBlock restored;
    target.getEngine().getAll(&restored);
    EXPECT_EQ(std::memcmp(&record, &restored, sizeof(record)), 0);
    EXPECT_EQ(target.getProfileFilePath(), "/keep/me.ktvs");
    // The index stays -1 because this processor never loaded a profile, and a bare record carries
    // no indices.
    EXPECT_EQ(target.getEmbeddedProfileIndex(), -1);

    // The 2568-byte layout without header.
    std::vector<unsigned char> legacy(2568, 0);
    const int32_t indices[2] = {4, -1};
    std::memcpy(legacy.data(), indices, 8);
    std::memcpy(legacy.data() + 8, "/old/profiles.ktvs", 18);
    // The record comes from profile 9, so the checks can tell it apart from the profile-6 record
    // applied before.
    std::memcpy(legacy.data() + 520, &gProfiles[9], 2048);
    target.setStateInformation(legacy.data(), static_cast<int>(legacy.size()));
    target.getEngine().getAll(&restored);
    EXPECT_EQ(std::memcmp(&gProfiles[9], &restored, sizeof(restored)), 0);
    EXPECT_EQ(target.getFileProfileIndex(), 4);
    EXPECT_EQ(target.getEmbeddedProfileIndex(), -1);
    EXPECT_EQ(target.getProfileFilePath(), "/old/profiles.ktvs");

    // Empty path field; short and garbage blobs leave the engine alone.
    legacy[8] = 0;
    target.setStateInformation(legacy.data(), static_cast<int>(legacy.size()));
    EXPECT_EQ(target.getProfileFilePath(), "");
    std::vector<unsigned char> garbage(3000, 0xFF);
    // Neither 1000 bytes nor 3000 bytes of 0xFF is accepted, so the engine still holds profile 9.
    target.setStateInformation(garbage.data(), 1000);
    target.setStateInformation(garbage.data(), static_cast<int>(garbage.size()));
    target.getEngine().getAll(&restored);
    EXPECT_EQ(std::memcmp(&gProfiles[9], &restored, sizeof(restored)), 0);
}

TEST_F(Processor, EmbeddedAndFileProfileLoadsSetTheIndices)
{
    ZentravoVykAudioProcessor processor;
    processor.LoadEmbeddedProfile(19);
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    // A block runs before the check, so it holds whether the load is applied at once or at the
    // next block.
    processor.processBlock(empty, midi);
    EXPECT_EQ(processor.getEmbeddedProfileIndex(), 19);
    EXPECT_EQ(processor.getFileProfileIndex(), -1);
    MasterBlock record;
    processor.getEngine().getAll(&record);
    EXPECT_TRUE(sameBlocks(record, gProfiles[19]));

    // A missing file loads nothing but still records the selection.
    processor.setProfileFilePath("/nonexistent/ulmar.ktvs");
    // LoadProfile takes a record index into the file at the set path. The index is recorded even
    // when no file can be read.
    processor.LoadProfile(3);
    EXPECT_EQ(processor.getFileProfileIndex(), 3);
    EXPECT_EQ(processor.getEmbeddedProfileIndex(), -1);
    processor.getEngine().getAll(&record);
    EXPECT_TRUE(sameBlocks(record, gProfiles[19]));

    // A file of two records: record 1 loads, record 2 lies beyond the file and is refused.
    const auto file = juce::File::createTempFile(".ktvs");
    juce::MemoryBlock contents;
    contents.append(&gProfiles[2], 2048);
    contents.append(&gProfiles[5], 2048);
    ASSERT_TRUE(file.replaceWithData(contents.getData(), contents.getSize()));
    processor.setProfileFilePath(file.getFullPathName());
    processor.LoadProfile(1);
    processor.getEngine().getAll(&record);
    EXPECT_TRUE(sameBlocks(record, gProfiles[5]));
    // The refused load leaves the engine on profile 5.
    processor.LoadProfile(2);
    processor.getEngine().getAll(&record);
    EXPECT_TRUE(sameBlocks(record, gProfiles[5]));
    file.deleteFile();
}

// Constructing a processor installs a current logger, which writes a file under the user
// application data directory containing the product's log header. Destroying the processor clears
// the current logger again.
TEST_F(Processor, LogFileAndLoggerOwnership)
{
    {
        ZentravoVykAudioProcessor processor;
        EXPECT_NE(juce::Logger::getCurrentLogger(), nullptr);
        const auto log = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                             .getChildFile("Ostravale")
                             .getChildFile("ulmar_plugin.log");
        EXPECT_TRUE(log.existsAsFile());
        EXPECT_TRUE(log.loadFileAsString().contains("Ulmar Plugin"));
    }
    // Once the processor in the scope above is destroyed, no logger is installed.
    EXPECT_EQ(juce::Logger::getCurrentLogger(), nullptr);
}

// While the processor is prepared, a profile load waits for the audio thread. The engine record
// stays on profile 0 until the next block, but the parameters and the saved state already describe
// profile 12.
TEST_F(Processor, ProfileLoadWhilePreparedShowsAtOnceAndReachesTheEngineAtTheNextBlock)
{
    auto processor = makeProcessor(0);
    processor->LoadEmbeddedProfile(12);
    MasterBlock record;
    processor->getEngine().getAll(&record);
    EXPECT_TRUE(sameBlocks(record, gProfiles[0]));

    // The parameters already show the profile on its way to the audio thread.
    const auto state = EngineSession::embeddedProfileState(12);
    ASSERT_TRUE(state);
    for (int control = 0; control < kNumControls; ++control)
    {
        SCOPED_TRACE(kControlSpecs[control].id);
        if (const auto value = readControl(*state, static_cast<ControlId>(control)))
        {
            // Compared with the value snapped to the control's grid, allowing a small error from
            // the normalised round trip.
            EXPECT_NEAR(processor->getParameters().getRawParameterValue(kControlSpecs[control].id)->load(),
                        snapToControl(static_cast<ControlId>(control), *value), 1e-4);
        }
    }
    juce::MemoryBlock pending;
    // This state is saved before the block. The final check shows it already matched what the
    // block then applies.
    processor->getStateInformation(pending);

    juce::AudioBuffer<float> block(2, 256);
    block.clear();
    juce::MidiBuffer midi;
    processor->processBlock(block, midi);
    processor->getEngine().getAll(&record);
    EXPECT_TRUE(sameBlocks(record, gProfiles[12]));
    juce::MemoryBlock applied;
    processor->getStateInformation(applied);
    EXPECT_EQ(applied, pending);
}
