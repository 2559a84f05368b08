// The built bundles as a host sees them: loaded through JUCE's VST3 and LV2 hosting, headless.
// Lifecycle, layouts, parameters, audio at every rate and block size, state, isolation of instances
// and latency.
#include "support/Signals.h"
#include "ControlMapping.h"
#include "ProcessorState.h"
#include "vyk.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
constexpr int kMaxBlock = 20000;

enum class Format
{
    vst3,
    lv2
};

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(Format format, double rate = 48000.0,
                                                      int maxBlock = kMaxBlock)
{
    juce::String error;
    juce::OwnedArray<juce::PluginDescription> types;
    std::unique_ptr<juce::AudioPluginFormat> pluginFormat;
    if (format == Format::vst3)
    {
        pluginFormat = std::make_unique<juce::VST3PluginFormat>();
        pluginFormat->findAllTypesForFile(types, ULMAR_VST3_BUNDLE);
    }
    else
    {
        pluginFormat = std::make_unique<juce::LV2PluginFormat>();
        pluginFormat->searchPathsForPlugins(juce::FileSearchPath(ULMAR_LV2_FOLDER), false, false);
        pluginFormat->findAllTypesForFile(types, ULMAR_LV2_URI);
    }
    if (types.isEmpty())
        return nullptr;
    auto instance = pluginFormat->createInstanceFromDescription(*types[0], rate, maxBlock, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    return instance;
}

bool setLayout(juce::AudioPluginInstance& plugin, const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    return plugin.setBusesLayout(layout);
}

// Hosts see the parameters by name (a VST3 host gets numeric IDs derived from ours).
juce::AudioProcessorParameter* parameterById(juce::AudioPluginInstance& plugin, const juce::String& id)
{
    const auto control = findControl(id.toStdString());
    if (!control)
        return nullptr;
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName(100) == kControlSpecs[*control].name)
            return parameter;
    return nullptr;
}

juce::AudioProcessorParameter& parameterOf(juce::AudioPluginInstance& plugin, const juce::String& id)
{
    auto* parameter = parameterById(plugin, id);
    if (parameter == nullptr)
        throw std::runtime_error(("no parameter " + id).toStdString());
    return *parameter;
}

enum class Signal
{
    noise,
    nearNyquist,
    dc,
    square,
    silence
};

void fill(juce::AudioBuffer<float>& buffer, Signal signal, double rate, int offset)
{
    std::mt19937 random(static_cast<unsigned>(offset + 17));
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const double t = static_cast<double>(offset + i) / rate;
            float value = 0.0f;
            switch (signal)
            {
            case Signal::noise:
                value = uniform(random);
                break;
            case Signal::nearNyquist:
                value = static_cast<float>(0.9 * std::sin(2.0 * juce::MathConstants<double>::pi * 0.49 * rate * t));
                break;
            case Signal::dc:
                value = 0.8f;
                break;
            case Signal::square:
                value = ((offset + i) / 50) % 2 == 0 ? 1.0f : -1.0f;
                break;
            case Signal::silence:
                break;
            }
            buffer.setSample(ch, i, value);
        }
}

// Finite, not subnormal, and within the output limiter's reach.
void expectSane(const juce::AudioBuffer<float>& buffer, float bound)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float v = buffer.getSample(ch, i);
            ASSERT_TRUE(std::isfinite(v)) << ch << ":" << i;
            ASSERT_FALSE(std::fpclassify(v) == FP_SUBNORMAL) << ch << ":" << i;
            ASSERT_LE(std::fabs(v), bound) << ch << ":" << i;
        }
}

int peakIndex(const float* samples, int frames)
{
    int index = 0;
    for (int i = 1; i < frames; ++i)
        if (std::fabs(samples[i]) > std::fabs(samples[index]))
            index = i;
    return index;
}

juce::MemoryBlock stateOfProfile(int profile)
{
    const auto blob = buildProcessorState(&gProfiles[profile], 2048, -1, profile, "");
    return juce::MemoryBlock(blob.data(), blob.size());
}

// The host's view of a plug-in state wraps the plug-in's own blob: VST3 hosts keep the component state
// in XML, LV2 hosts a Turtle document with the blob as a base64 string (JUCE's encoding).
juce::String findEncodedBlob(const juce::String& turtle)
{
    for (int start = turtle.indexOfChar('"'); start >= 0; start = turtle.indexOfChar(start + 1, '"'))
    {
        const int end = turtle.indexOfChar(start + 1, '"');
        if (end < 0)
            break;
        const auto literal = turtle.substring(start + 1, end);
        if (literal.length() > 64 && literal.upToFirstOccurrenceOf(".", false, false).containsOnly("0123456789"))
            return literal;
        start = end;
    }
    return {};
}

juce::MemoryBlock pluginBlobOf(Format format, const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock blob;
    if (format == Format::vst3)
    {
        if (auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize())))
            if (auto* component = xml->getChildByName("IComponent"))
                blob.fromBase64Encoding(component->getAllSubText());
    }
    else
    {
        blob.fromBase64Encoding(findEncodedBlob(hostState.toString()));
    }
    return blob;
}

juce::MemoryBlock hostStateWithBlob(Format format, juce::AudioPluginInstance& plugin, const juce::MemoryBlock& blob)
{
    juce::MemoryBlock state;
    if (format == Format::vst3)
    {
        juce::XmlElement xml("VST3PluginState");
        xml.createNewChildElement("IComponent")->addTextElement(blob.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary(xml, state);
        return state;
    }
    juce::MemoryBlock current;
    plugin.getStateInformation(current);
    const auto turtle = current.toString().replace(findEncodedBlob(current.toString()), blob.toBase64Encoding());
    state.append(turtle.toRawUTF8(), turtle.getNumBytesAsUTF8());
    return state;
}

// Puts built-in profile `profile` into the plug-in through the host's state interface.
void loadProfileThroughHost(Format format, juce::AudioPluginInstance& plugin, int profile)
{
    const auto state = hostStateWithBlob(format, plugin, stateOfProfile(profile));
    plugin.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
}

bool holdsProfile(Format format, juce::AudioPluginInstance& plugin, int profile)
{
    juce::MemoryBlock state;
    plugin.getStateInformation(state);
    const auto blob = pluginBlobOf(format, state);
    return blob.getSize() >= 552 + 2048 &&
           std::memcmp(static_cast<const char*>(blob.getData()) + 552, &gProfiles[profile], 2048) == 0;
}

// A host parameter's value in the control's own units, as the host reads it back.
float realValueOf(juce::AudioPluginInstance& plugin, ControlId control)
{
    const ControlSpec& meta = kControlSpecs[control];
    return meta.minimum + parameterOf(plugin, meta.id).getValue() * (meta.maximum - meta.minimum);
}

// Sets a host parameter the way a host's generic control or automation lane does.
void setRealValue(juce::AudioPluginInstance& plugin, ControlId control, float value)
{
    const ControlSpec& meta = kControlSpecs[control];
    parameterOf(plugin, meta.id).setValueNotifyingHost((value - meta.minimum) / (meta.maximum - meta.minimum));
}

double rmsOf(const juce::AudioBuffer<float>& buffer)
{
    double sum = 0.0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += static_cast<double>(buffer.getSample(ch, i)) * buffer.getSample(ch, i);
    const int count = buffer.getNumChannels() * buffer.getNumSamples();
    return count > 0 ? std::sqrt(sum / count) : 0.0;
}

bool allFinite(const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(ch, i)))
                return false;
    return true;
}

// The host stops and starts its audio: every audio history is gone. (Preparing again with unchanged
// settings alone is not enough: JUCE's VST3 hosting skips such a redundant prepare.)
void restart(juce::AudioPluginInstance& plugin)
{
    plugin.releaseResources();
    plugin.prepareToPlay(48000.0, 512);
}

// Noise from `offset` on, through the plug-in, appended block by block into one buffer.
juce::AudioBuffer<float> renderNoise(juce::AudioPluginInstance& plugin, int blocks, int blockSize, int offset)
{
    juce::AudioBuffer<float> output(2, blocks * blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < blocks; ++block)
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        fill(buffer, Signal::noise, 48000.0, offset + block * blockSize);
        plugin.processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom(ch, block * blockSize, buffer, ch, 0, blockSize);
    }
    return output;
}

bool identical(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp(a.getReadPointer(ch), b.getReadPointer(ch), sizeof(float) * static_cast<size_t>(a.getNumSamples())) != 0)
            return false;
    return true;
}

double largestDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double largest = 0.0;
    for (int ch = 0; ch < std::min(a.getNumChannels(), b.getNumChannels()); ++ch)
        for (int i = 0; i < std::min(a.getNumSamples(), b.getNumSamples()); ++i)
            largest = std::max(largest, static_cast<double>(std::fabs(a.getSample(ch, i) - b.getSample(ch, i))));
    return largest;
}

// The ways a host switches the plug-in off: our own "VykBypassed" control, the format's bypass parameter
// (a VST3 host's bypass, an LV2 host's "enabled" port), and JUCE-style hosts calling processBlockBypassed
// (which the VST3 hosting turns into the bypass parameter; LV2 hosting has no such call).
enum class BypassPath
{
    vykParameter,
    hostParameter,
    hostCall
};

const char* nameOf(BypassPath path)
{
    switch (path)
    {
    case BypassPath::vykParameter:
        return "VykBypassed";
    case BypassPath::hostParameter:
        return "host bypass parameter";
    case BypassPath::hostCall:
        return "processBlockBypassed";
    }
    return "";
}

std::vector<BypassPath> bypassPathsOf(Format format)
{
    if (format == Format::vst3)
        return {BypassPath::vykParameter, BypassPath::hostParameter, BypassPath::hostCall};
    return {BypassPath::vykParameter, BypassPath::hostParameter};
}

class Bypasser
{
  public:
    Bypasser(juce::AudioPluginInstance& pluginIn, BypassPath pathIn) : plugin(pluginIn), path(pathIn) {}

    void set(bool on)
    {
        bypassed = on;
        if (path == BypassPath::vykParameter)
            parameterOf(plugin, "VykBypassed").setValueNotifyingHost(on ? 1.0f : 0.0f);
        else if (path == BypassPath::hostParameter)
            plugin.getBypassParameter()->setValueNotifyingHost(on ? 1.0f : 0.0f);
    }

    void process(juce::AudioBuffer<float>& buffer)
    {
        if (path == BypassPath::hostCall && bypassed)
            plugin.processBlockBypassed(buffer, midi);
        else
            plugin.processBlock(buffer, midi);
    }

  private:
    juce::AudioPluginInstance& plugin;
    BypassPath path;
    bool bypassed = false;
    juce::MidiBuffer midi;
};

class PluginHost : public ::testing::TestWithParam<Format>
{
};
} // namespace

TEST_P(PluginHost, OpensAndClosesRepeatedly)
{
    for (int n = 0; n < 8; ++n)
    {
        auto plugin = loadPlugin(GetParam());
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(plugin->getName(), "Ulmar");
        plugin->prepareToPlay(44100.0, 512);
        juce::AudioBuffer<float> buffer(2, 512);
        fill(buffer, Signal::noise, 44100.0, 0);
        juce::MidiBuffer midi;
        plugin->processBlock(buffer, midi);
        plugin->releaseResources();
    }
}

TEST_P(PluginHost, LayoutsAndParameters)
{
    auto plugin = loadPlugin(GetParam());
    ASSERT_NE(plugin, nullptr);
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    EXPECT_TRUE(setLayout(*plugin, stereo, stereo));
    // An LV2 plug-in publishes one fixed port set, stereo in and out.
    if (GetParam() == Format::vst3)
    {
        EXPECT_TRUE(setLayout(*plugin, mono, mono));
        EXPECT_TRUE(setLayout(*plugin, mono, stereo));
        EXPECT_FALSE(setLayout(*plugin, stereo, mono));
        EXPECT_FALSE(setLayout(*plugin, juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1()));
    }

    for (int control = 0; control < kNumControls; ++control)
    {
        const ControlSpec& meta = kControlSpecs[control];
        SCOPED_TRACE(meta.id);
        auto* parameter = parameterById(*plugin, meta.id);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getName(100), meta.name);
        EXPECT_EQ(parameter->getDefaultValue(), (0.0f - meta.minimum) / (meta.maximum - meta.minimum));
    }
    // LV2 hosts print values themselves; the texts travel through VST3 only.
    if (GetParam() == Format::lv2)
        return;
    auto& bypass = parameterOf(*plugin, "VykBypassed");
    EXPECT_EQ(bypass.getText(0.0f, 100), "Enabled");
    EXPECT_EQ(bypass.getText(1.0f, 100), "Bypassed");
    auto& drive = parameterOf(*plugin, "VykDrive");
    EXPECT_EQ(drive.getText(0.25f, 100), "-5");
    EXPECT_EQ(drive.getText(0.525f, 100), "0.5");
}

TEST_P(PluginHost, AudioStaysFiniteAndBoundedAtEveryRateAndBlockSize)
{
    const double rates[] = {8000, 22050, 44100, 48000, 96000, 192000, 384000};
    const int blockSizes[] = {0, 1, 7, 64, 511, 2048, 2049, 5000, 16384, 20000};
    const Signal signals[] = {Signal::noise, Signal::nearNyquist, Signal::dc, Signal::square, Signal::silence};
    auto plugin = loadPlugin(GetParam());
    ASSERT_NE(plugin, nullptr);
    juce::MidiBuffer midi;
    for (double rate : rates)
    {
        // A new rate without releaseResources in between, as hosts do.
        plugin->prepareToPlay(rate, kMaxBlock);
        for (Signal signal : signals)
        {
            int position = 0;
            for (int size : blockSizes)
            {
                SCOPED_TRACE(testing::Message() << rate << " Hz, signal " << static_cast<int>(signal) << ", block "
                                                << size);
                juce::AudioBuffer<float> buffer(2, size);
                fill(buffer, signal, rate, position);
                plugin->processBlock(buffer, midi);
                expectSane(buffer, 1.0001f);
                position += size;
                if (HasFatalFailure())
                    return;
            }
            // Long silence after the burst decays to silence, never to denormals.
            for (int n = 0; n < 4; ++n)
            {
                juce::AudioBuffer<float> buffer(2, 2048);
                buffer.clear();
                plugin->processBlock(buffer, midi);
                expectSane(buffer, 1.0001f);
            }
        }
    }
}

TEST_P(PluginHost, VariableBlocksWithParameterChangesBetweenSubBlocks)
{
    auto plugin = loadPlugin(GetParam());
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 4096);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sizes(1, 4096);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> which(0, kNumControls - 1);
    juce::MidiBuffer midi;
    int position = 0;
    for (int block = 0; block < 200; ++block)
    {
        const int size = sizes(random);
        juce::AudioBuffer<float> buffer(2, size);
        fill(buffer, Signal::noise, 48000.0, position);
        for (int offset = 0; offset < size; offset += 32)
        {
            parameterOf(*plugin, kControlSpecs[which(random)].id).setValueNotifyingHost(unit(random));
            juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, offset, std::min(32, size - offset));
            plugin->processBlock(view, midi);
        }
        // The drive can push +10 dB into a ceiling anywhere in -10..0 dB; the limiter holds it.
        expectSane(buffer, 4.0f);
        position += size;
    }
}

TEST_P(PluginHost, StateRoundTripsForEveryProfile)
{
    for (int profile = 0; profile < 20; ++profile)
    {
        SCOPED_TRACE(profile);
        auto first = loadPlugin(GetParam());
        ASSERT_NE(first, nullptr);
        loadProfileThroughHost(GetParam(), *first, profile);
        EXPECT_TRUE(holdsProfile(GetParam(), *first, profile));
        juce::MemoryBlock saved;
        first->getStateInformation(saved);

        auto fresh = loadPlugin(GetParam());
        fresh->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        juce::MemoryBlock again;
        fresh->getStateInformation(again);
        EXPECT_EQ(pluginBlobOf(GetParam(), again), pluginBlobOf(GetParam(), saved));
        EXPECT_GE(pluginBlobOf(GetParam(), again).getSize(), 4604u); // a wrapper may append its own data
        if (GetParam() == Format::vst3)
            EXPECT_EQ(again, saved);
    }
}

TEST_P(PluginHost, BadStateBlobsDoNotCrash)
{
    auto plugin = loadPlugin(GetParam());
    ASSERT_NE(plugin, nullptr);
    juce::MemoryBlock before;
    plugin->getStateInformation(before);
    std::mt19937 random(3);
    for (int size : {1, 3, 100, 2047, 2048, 2049, 2567, 2568, 2569, 4604, 9000, 100000})
    {
        SCOPED_TRACE(size);
        std::vector<unsigned char> blob(static_cast<size_t>(size));
        for (auto& byte : blob)
            byte = static_cast<unsigned char>(random());
        plugin->setStateInformation(blob.data(), size);
        juce::AudioBuffer<float> buffer(2, 256);
        fill(buffer, Signal::noise, 48000.0, 0);
        juce::MidiBuffer midi;
        plugin->prepareToPlay(48000.0, 256);
        plugin->processBlock(buffer, midi);
        expectSane(buffer, 100.0f);
    }
}

TEST_P(PluginHost, TwoInstancesAreIndependent)
{
    // Engine slots come with the audio history of earlier instances (and earlier rates), which
    // prepareToPlay clears: two instances fed the same audio match exactly from the first block, while a
    // third one between their calls drives a very different signal and settings. The LV2 wrapper prepares
    // a new instance before the host restores its state, so there the restored gains still ramp from the
    // settings the slot held before: those twins only come close after a run-in.
    const bool exact = GetParam() == Format::vst3;
    juce::MidiBuffer midi;
    {
        // Earlier instances leave different histories, at other rates and drives, in the slots the twins
        // are about to claim.
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> predecessors;
        for (int n = 0; n < 4; ++n)
        {
            auto plugin = loadPlugin(GetParam());
            ASSERT_NE(plugin, nullptr);
            const double rate = n % 2 == 0 ? 96000.0 : 44100.0;
            plugin->prepareToPlay(rate, 512);
            parameterOf(*plugin, "VykDrive").setValueNotifyingHost(0.3f * static_cast<float>(n));
            for (int block = 0; block < 20; ++block)
            {
                juce::AudioBuffer<float> buffer(2, 512);
                fill(buffer, n % 2 == 0 ? Signal::square : Signal::noise, rate, block * 512);
                plugin->processBlock(buffer, midi);
            }
            predecessors.push_back(std::move(plugin));
        }
    }
    auto twinA = loadPlugin(GetParam());
    auto twinB = loadPlugin(GetParam());
    auto other = loadPlugin(GetParam());
    ASSERT_NE(twinA, nullptr);
    ASSERT_NE(twinB, nullptr);
    ASSERT_NE(other, nullptr);
    for (auto* plugin : {twinA.get(), twinB.get()})
    {
        loadProfileThroughHost(GetParam(), *plugin, 0);
        ASSERT_TRUE(holdsProfile(GetParam(), *plugin, 0));
        plugin->prepareToPlay(48000.0, 512);
    }
    other->prepareToPlay(48000.0, 512);
    parameterOf(*other, "VykDrive").setValueNotifyingHost(1.0f);
    double largestDifference = 0.0;
    for (int block = 0; block < (exact ? 200 : 1000); ++block)
    {
        juce::AudioBuffer<float> a(2, 512);
        fill(a, Signal::noise, 48000.0, block * 512);
        juce::AudioBuffer<float> b(a);
        juce::AudioBuffer<float> square(2, 512);
        fill(square, Signal::square, 48000.0, block * 512);
        twinA->processBlock(a, midi);
        other->processBlock(square, midi);
        twinB->processBlock(b, midi);
        if (exact)
        {
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(std::memcmp(a.getReadPointer(ch), b.getReadPointer(ch), sizeof(float) * 512), 0)
                    << "block " << block << ", channel " << ch;
            continue;
        }
        if (block < 800)
            continue;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                largestDifference = std::max(largestDifference,
                                             static_cast<double>(std::fabs(a.getSample(ch, i) - b.getSample(ch, i))));
    }
    EXPECT_LT(largestDifference, 1e-2);
}

TEST_P(PluginHost, ReportedLatencyEqualsTheMeasuredDelay)
{
    auto plugin = loadPlugin(GetParam());
    ASSERT_NE(plugin, nullptr);
    loadProfileThroughHost(GetParam(), *plugin, 0);
    ASSERT_TRUE(holdsProfile(GetParam(), *plugin, 0));
    plugin->prepareToPlay(48000.0, 4096);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> first(2, 4096);
    first.clear();
    plugin->processBlock(first, midi); // an LV2 host reads the latency port after a run
    const int latency = plugin->getLatencySamples();
    EXPECT_GT(latency, 0);
    constexpr int kImpulseAt = 300;
    auto* bypassParameter = &parameterOf(*plugin, "VykBypassed");
    auto* hostBypass = plugin->getBypassParameter();

    for (int path = 0; path < 3; ++path)
    {
        if (path == 2 && hostBypass == nullptr)
            continue;
        SCOPED_TRACE(path);
        bypassParameter->setValueNotifyingHost(path == 1 ? 1.0f : 0.0f);
        if (hostBypass != nullptr)
            hostBypass->setValueNotifyingHost(path == 2 ? 1.0f : 0.0f);
        juce::AudioBuffer<float> buffer(2, 4096);
        buffer.clear();
        plugin->processBlock(buffer, midi); // flush what the previous path left in the delay lines
        if (path == 0)
        {
            // Through the chain the crossover and high-pass filters smear an impulse; broadband noise
            // still lines up at the look-ahead delay, give or take their few samples of group delay.
            fill(buffer, Signal::noise, 48000.0, 0);
            juce::AudioBuffer<float> input(buffer);
            plugin->processBlock(buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_NEAR(signals::measuredDelay(input.getReadPointer(ch), buffer.getReadPointer(ch), 4096), latency, 4);
            continue;
        }
        buffer.clear();
        buffer.setSample(0, kImpulseAt, 0.25f);
        buffer.setSample(1, kImpulseAt, 0.25f);
        plugin->processBlock(buffer, midi);
        EXPECT_EQ(peakIndex(buffer.getReadPointer(0), 4096), kImpulseAt + latency);
        EXPECT_EQ(peakIndex(buffer.getReadPointer(1), 4096), kImpulseAt + latency);
    }
}

TEST_P(PluginHost, ParametersShowTheValuesOfARestoredState)
{
    // A session saved with these settings must reopen showing them: a host reads the parameters back for
    // its generic controls and automation lanes, and would otherwise write its own defaults back.
    struct Setting
    {
        ControlId control;
        float value;
    };
    const Setting settings[] = {{kControlCeiling, -6.0f},  {kControlDrive, 6.0f},      {kControlLowGain, 3.0f},
                                {kControlHighGain, -2.5f}, {kControlStereoWide, 4.5f}, {kControlStereoBypassed, 1.0f}};
    auto expectShown = [&](juce::AudioPluginInstance& plugin) {
        for (const auto& setting : settings)
        {
            SCOPED_TRACE(kControlSpecs[setting.control].id);
            EXPECT_NEAR(realValueOf(plugin, setting.control), setting.value, 1e-3);
        }
        EXPECT_EQ(realValueOf(plugin, kControlBypassed), 0.0f);
    };

    auto saved = loadPlugin(GetParam());
    ASSERT_NE(saved, nullptr);
    saved->prepareToPlay(48000.0, 512);
    for (const auto& setting : settings)
        setRealValue(*saved, setting.control, setting.value);
    renderNoise(*saved, 4, 512, 0);
    juce::MemoryBlock session;
    saved->getStateInformation(session);
    const auto savedBlob = pluginBlobOf(GetParam(), session);
    ASSERT_GE(savedBlob.getSize(), 552u + 2048u);

    // Reopening the session: a new instance restores the state before it is prepared.
    auto reopened = loadPlugin(GetParam());
    ASSERT_NE(reopened, nullptr);
    reopened->setStateInformation(session.getData(), static_cast<int>(session.getSize()));
    // A VST3 host's controller learns the values with the restore itself; an LV2 plug-in tells its host
    // with the messages of its next run.
    if (GetParam() == Format::vst3)
    {
        SCOPED_TRACE("restored, not yet prepared");
        expectShown(*reopened);
    }
    reopened->prepareToPlay(48000.0, 512);
    renderNoise(*reopened, 1, 512, 0);
    {
        SCOPED_TRACE("restored, then prepared and run");
        expectShown(*reopened);
    }
    renderNoise(*reopened, 3, 512, 512);
    juce::MemoryBlock resaved;
    reopened->getStateInformation(resaved);
    EXPECT_EQ(pluginBlobOf(GetParam(), resaved), savedBlob) << "the restore changed the engine";

    // Loading that state into an instance that is already playing (a preset recall mid-session).
    auto playing = loadPlugin(GetParam());
    ASSERT_NE(playing, nullptr);
    playing->prepareToPlay(48000.0, 512);
    renderNoise(*playing, 4, 512, 0);
    playing->setStateInformation(resaved.getData(), static_cast<int>(resaved.getSize()));
    renderNoise(*playing, 1, 512, 0);
    {
        SCOPED_TRACE("restored while playing");
        expectShown(*playing);
    }
    juce::MemoryBlock again;
    playing->getStateInformation(again);
    EXPECT_EQ(pluginBlobOf(GetParam(), again), savedBlob) << "the round trip changed the engine";

    // Same settings, same audio: all three, restarted, render the same noise alike.
    std::vector<juce::AudioBuffer<float>> outputs;
    for (auto* plugin : {saved.get(), reopened.get(), playing.get()})
    {
        restart(*plugin);
        outputs.push_back(renderNoise(*plugin, 40, 512, 1000));
    }
    EXPECT_TRUE(identical(outputs[0], outputs[1])) << largestDifference(outputs[0], outputs[1]);
    EXPECT_TRUE(identical(outputs[0], outputs[2])) << largestDifference(outputs[0], outputs[2]);
}

TEST_P(PluginHost, ParametersShowTheValuesOfARestoredProfile)
{
    // A state built from a built-in profile: the parameters take the record's values (tone controls are
    // relative to the profile, so they read 0 dB), clamped to each control's range and step.
    auto plugin = loadPlugin(GetParam());
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);
    setRealValue(*plugin, kControlDrive, -7.0f);
    setRealValue(*plugin, kControlCeiling, -9.0f);
    setRealValue(*plugin, kControlStereoWide, 11.0f);
    renderNoise(*plugin, 2, 512, 0);
    for (int profile : {3, 10, 14})
    {
        SCOPED_TRACE(profile);
        loadProfileThroughHost(GetParam(), *plugin, profile);
        renderNoise(*plugin, 1, 512, 0);
        // Showing the values must not feed them, snapped to the controls' steps, back into the engine.
        EXPECT_TRUE(holdsProfile(GetParam(), *plugin, profile));
        const MasterBlock& record = gProfiles[profile];
        const float ceiling = record.outputCompressor.compressorType == kOutputCompressorTypeClipper
                                  ? record.outputCompressor.clipperOutputGain
                                  : record.outputCompressor.limiterClip;
        struct Setting
        {
            ControlId control;
            float value;
        };
        const Setting expected[] = {{kControlBypassed, record.vyk.bypass != 0 ? 1.0f : 0.0f},
                                    {kControlDrive, dbFromGain(record.input.gain)},
                                    {kControlCeiling, dbFromGain(ceiling)},
                                    {kControlStereoWide, dbFromGain(record.stereoWiden.sGain)},
                                    {kControlStereoBypassed, record.stereoWiden.bypass != 1 ? 1.0f : 0.0f}};
        for (const auto& setting : expected)
        {
            const ControlSpec& meta = kControlSpecs[setting.control];
            SCOPED_TRACE(meta.id);
            const float clamped = std::min(meta.maximum, std::max(meta.minimum, setting.value));
            EXPECT_NEAR(realValueOf(*plugin, setting.control), clamped, 0.5f * meta.step + 1e-3f);
        }
    }
}

TEST_P(PluginHost, NonFiniteInputBlocksDoNotPoisonTheOutput)
{
    constexpr int kBlock = 2048;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        int channel; // -1: both
        int start;
        int count;
        float value;
    };
    const Case cases[] = {{"one NaN sample", 0, 700, 1, nan},
                          {"a block of +Inf", -1, 0, kBlock, inf},
                          {"one -Inf sample", 1, 100, 1, -inf},
                          {"a run of NaN in both channels", -1, 1000, 16, nan},
                          {"a block of NaN", -1, 0, kBlock, nan}};
    auto plugin = loadPlugin(GetParam());
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, kBlock);
    juce::MidiBuffer midi;
    int position = 0;
    auto noiseBlock = [&] {
        juce::AudioBuffer<float> buffer(2, kBlock);
        fill(buffer, Signal::noise, 48000.0, position);
        position += kBlock;
        return buffer;
    };
    double normal = 0.0;
    for (int block = 0; block < 12; ++block)
    {
        auto buffer = noiseBlock();
        plugin->processBlock(buffer, midi);
        expectSane(buffer, 1.0001f);
        normal = rmsOf(buffer);
    }
    // The whole block after a bad one must carry the signal again, so the look-ahead must fit well in it.
    ASSERT_LT(plugin->getLatencySamples(), kBlock / 4);
    ASSERT_GT(normal, 0.05);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto bad = noiseBlock();
        for (int ch = 0; ch < 2; ++ch)
            if (c.channel < 0 || c.channel == ch)
                for (int i = c.start; i < c.start + c.count; ++i)
                    bad.setSample(ch, i, c.value);
        plugin->processBlock(bad, midi);
        expectSane(bad, 1.0001f);
        for (int after = 0; after < 4; ++after)
        {
            SCOPED_TRACE(testing::Message() << "block " << after + 1 << " after");
            auto buffer = noiseBlock();
            plugin->processBlock(buffer, midi);
            expectSane(buffer, 1.0001f);
            // The next block carries the signal again (a restarted look-ahead may leave less than a
            // quarter of it silent); the ones after are at the usual level.
            if (after == 0)
                EXPECT_GT(rmsOf(buffer), 0.5 * normal);
            else
                EXPECT_NEAR(signals::toDb(rmsOf(buffer) / normal), 0.0, 6.0);
        }
        if (HasFatalFailure())
            return;
    }
}

TEST_P(PluginHost, StatesWithNonFiniteOrHugeGainsStayFiniteAndBounded)
{
    // Every flag of these records stays valid, so the record validator accepts them; the float fields
    // carry what a corrupt or hostile session file may hold.
    struct Field
    {
        const char* name;
        size_t offset; // within the engine record
    };
    const Field fields[] = {
        {"input gain", offsetof(MasterBlock, input) + offsetof(InputBlock, gain)},
        {"band 0 makeup", offsetof(MasterBlock, bands) + offsetof(MultiBandBandBlock, compMakeupGain)},
        {"band 3 makeup",
         offsetof(MasterBlock, bands) + 3 * sizeof(MultiBandBandBlock) + offsetof(MultiBandBandBlock, compMakeupGain)},
        {"output stage left gain", offsetof(MasterBlock, output) + offsetof(OutputBlock, leftGain)},
        {"output stage right gain", offsetof(MasterBlock, output) + offsetof(OutputBlock, rightGain)},
        {"output compressor gain", offsetof(MasterBlock, outputCompressor) + offsetof(OutputCompressorBlock, outputGain)},
        {"output limiter input gain",
         offsetof(MasterBlock, outputCompressor) + offsetof(OutputCompressorBlock, limiterInputGain)},
        {"user gain", offsetof(MasterBlock, user) + offsetof(UserBlock, gain)},
    };
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1e30f};
    constexpr int kBlock = 2048;

    auto plugin = loadPlugin(GetParam());
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, kBlock);
    loadProfileThroughHost(GetParam(), *plugin, 0);
    juce::MemoryBlock clean;
    plugin->getStateInformation(clean);
    const auto cleanBlob = pluginBlobOf(GetParam(), clean);
    ASSERT_GE(cleanBlob.getSize(), 552u + 2048u);
    // The output limiter is the last stage, holds peaks at its clip level and does not let the output
    // gain past it: whatever reaches it, the output stays within full scale.
    MasterBlock record;
    std::memcpy(&record, static_cast<const char*>(cleanBlob.getData()) + 552, sizeof(record));
    ASSERT_EQ(record.outputCompressor.compressorType, kOutputCompressorTypeLimiter);
    ASSERT_EQ(record.outputCompressor.bypass, 0);
    ASSERT_EQ(record.outputCompressor.limiterBypass, 0);
    ASSERT_LE(record.outputCompressor.limiterClip, 1.0f);
    ASSERT_EQ(record.vyk.bypass, 0);

    int position = 0;
    auto play = [&](int blocks) {
        juce::AudioBuffer<float> buffer(2, kBlock);
        juce::MidiBuffer midi;
        for (int block = 0; block < blocks; ++block)
        {
            fill(buffer, Signal::noise, 48000.0, position);
            position += kBlock;
            plugin->processBlock(buffer, midi);
            expectSane(buffer, 1.0001f);
            if (::testing::Test::HasFatalFailure())
                break;
        }
        return rmsOf(buffer);
    };
    play(4);
    for (const auto& field : fields)
        for (float value : values)
        {
            SCOPED_TRACE(testing::Message() << field.name << " = " << value);
            auto blob = cleanBlob;
            std::memcpy(static_cast<char*>(blob.getData()) + 552 + field.offset, &value, sizeof(value));
            const auto state = hostStateWithBlob(GetParam(), *plugin, blob);
            plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            play(6);
            // A good state afterwards plays normally again: nothing of the bad one lingers.
            plugin->setStateInformation(clean.getData(), static_cast<int>(clean.getSize()));
            const double level = play(6);
            EXPECT_GT(level, 0.05);
            if (HasFatalFailure())
                return;
        }
}

TEST_P(PluginHost, BypassSwitchesNeverPlayStaleAudio)
{
    // Loud noise, then silence long enough for everything current to drain (the look-ahead and the
    // delayed dry path hold far less than the 0.5 s of silence), then the switch: whatever sounds after
    // it can only be stale audio, of an earlier bypass period (entering bypass) or of the engine as it
    // was when bypass began (leaving bypass).
    constexpr int kBlock = 512;
    constexpr int kHalfSecond = 47;
    for (BypassPath path : bypassPathsOf(GetParam()))
        for (bool entering : {false, true})
        {
            SCOPED_TRACE(testing::Message() << nameOf(path) << (entering ? ", entering bypass" : ", leaving bypass"));
            auto plugin = loadPlugin(GetParam());
            ASSERT_NE(plugin, nullptr);
            plugin->prepareToPlay(48000.0, kBlock);
            if (path == BypassPath::hostParameter)
                ASSERT_NE(plugin->getBypassParameter(), nullptr);
            Bypasser bypass(*plugin, path);
            int position = 0;
            auto play = [&](Signal signal, int blocks) {
                float peak = 0.0f;
                for (int block = 0; block < blocks; ++block)
                {
                    juce::AudioBuffer<float> buffer(2, kBlock);
                    fill(buffer, signal, 48000.0, position);
                    position += kBlock;
                    bypass.process(buffer);
                    EXPECT_TRUE(allFinite(buffer));
                    peak = std::max(peak, buffer.getMagnitude(0, kBlock));
                }
                return peak;
            };
            bypass.set(entering);
            EXPECT_GT(play(Signal::noise, kHalfSecond), 0.1f);
            bypass.set(!entering); // switched amid the noise
            EXPECT_GT(play(Signal::noise, kHalfSecond), 0.1f);
            play(Signal::silence, kHalfSecond - 4);
            EXPECT_LT(play(Signal::silence, 4), 1e-4f) << "drained before the switch";
            bypass.set(entering);
            EXPECT_LT(play(Signal::silence, kHalfSecond), 1e-4f) << "after the switch";
        }
}

TEST_P(PluginHost, BypassSwitchesCrossfadeOnASteadySine)
{
    // A 200 Hz sine at 0.9 into a -10 dB ceiling: the processed path peaks near 0.32 while the delayed
    // dry path keeps 0.9, so a hard switch jumps by up to about 0.6. A linear crossfade of N samples
    // between paths at most (0.9 + wet peak) apart adds at most that over N per sample to the larger of
    // the two paths' own steps; a fade as short as 5 ms must pass (with 10 % for the processed path's
    // settling after it restarts). A hard switch exceeds that bound some twentyfold.
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    constexpr double kFrequency = 200.0;
    constexpr float kAmplitude = 0.9f;
    constexpr int kShortestFade = static_cast<int>(0.005 * kRate);
    for (BypassPath path : bypassPathsOf(GetParam()))
    {
        SCOPED_TRACE(nameOf(path));
        auto plugin = loadPlugin(GetParam());
        ASSERT_NE(plugin, nullptr);
        plugin->prepareToPlay(kRate, kBlock);
        if (path == BypassPath::hostParameter)
            ASSERT_NE(plugin->getBypassParameter(), nullptr);
        setRealValue(*plugin, kControlCeiling, -10.0f);
        Bypasser bypass(*plugin, path);
        bypass.set(false);
        int position = 0;
        float last[2] = {0.0f, 0.0f};
        float peak = 0.0f;
        auto play = [&](int blocks) {
            float largestStep = 0.0f;
            peak = 0.0f;
            for (int block = 0; block < blocks; ++block)
            {
                juce::AudioBuffer<float> buffer(2, kBlock);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < kBlock; ++i)
                        buffer.setSample(ch, i,
                                         kAmplitude * static_cast<float>(std::sin(2.0 * signals::kPi * kFrequency *
                                                                                  (position + i) / kRate)));
                position += kBlock;
                bypass.process(buffer);
                EXPECT_TRUE(allFinite(buffer));
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < kBlock; ++i)
                    {
                        const float v = buffer.getSample(ch, i);
                        largestStep = std::max(largestStep, std::fabs(v - last[ch]));
                        last[ch] = v;
                        peak = std::max(peak, std::fabs(v));
                    }
            }
            return largestStep;
        };
        play(40); // the processed path settles
        const float wetStep = play(20);
        const float wetPeak = peak;
        ASSERT_LT(wetPeak, 0.5f * kAmplitude) << "the paths must differ for a hard switch to show";
        const float dryStep = static_cast<float>(2.0 * kAmplitude * std::sin(signals::kPi * kFrequency / kRate));
        const float bound = 1.1f * (std::max(dryStep, wetStep) + (kAmplitude + wetPeak) / kShortestFade);
        float largestStep = 0.0f;
        for (int toggle = 0; toggle < 8; ++toggle)
        {
            bypass.set(toggle % 2 == 0);
            // Uneven lengths put the switches at different phases of the sine.
            largestStep = std::max(largestStep, play(13 + 3 * toggle));
        }
        EXPECT_LT(largestStep, bound) << "dry step " << dryStep << ", wet step " << wetStep << ", wet peak " << wetPeak;
    }
}

TEST_P(PluginHost, NewInstanceInAUsedSlotRendersLikeTheFirstInstance)
{
    // ctest runs every case in its own process, so the reference comes from the first instance the
    // process ever created, in a slot nobody used before. Later instances get slots that instances driven
    // very differently held, while that reference one lives on or after it is gone.
    constexpr int kBlock = 512;
    constexpr int kBlocks = 60;
    auto renderFresh = [&](juce::AudioPluginInstance& plugin) {
        plugin.prepareToPlay(48000.0, kBlock);
        return renderNoise(plugin, kBlocks, kBlock, 0);
    };
    auto misuse = [&](int profile) {
        auto plugin = loadPlugin(GetParam());
        ASSERT_NE(plugin, nullptr);
        plugin->prepareToPlay(96000.0, kBlock);
        loadProfileThroughHost(GetParam(), *plugin, profile);
        setRealValue(*plugin, kControlBypassed, 1.0f);
        setRealValue(*plugin, kControlDrive, 10.0f);
        setRealValue(*plugin, kControlCeiling, -10.0f);
        setRealValue(*plugin, kControlLowGain, 12.0f);
        setRealValue(*plugin, kControlHighGain, -12.0f);
        setRealValue(*plugin, kControlStereoWide, 12.0f);
        setRealValue(*plugin, kControlStereoBypassed, 1.0f);
        renderNoise(*plugin, 20, kBlock, 5000);
    };
    auto expectFresh = [&](juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& reference) {
        for (int control = 0; control < kNumControls; ++control)
        {
            SCOPED_TRACE(kControlSpecs[control].id);
            auto& parameter = parameterOf(plugin, kControlSpecs[control].id);
            EXPECT_EQ(parameter.getValue(), parameter.getDefaultValue());
        }
        EXPECT_TRUE(holdsProfile(GetParam(), plugin, 0));
        const auto output = renderFresh(plugin);
        EXPECT_TRUE(identical(output, reference)) << "largest difference " << largestDifference(output, reference);
    };

    auto first = loadPlugin(GetParam());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(holdsProfile(GetParam(), *first, 0));
    const auto reference = renderFresh(*first);
    first.reset();
    {
        SCOPED_TRACE("the first slot, after its first owner is gone");
        misuse(7);
        auto plugin = loadPlugin(GetParam());
        ASSERT_NE(plugin, nullptr);
        expectFresh(*plugin, reference);
        SCOPED_TRACE("another slot, while the first is taken");
        misuse(12);
        auto second = loadPlugin(GetParam());
        ASSERT_NE(second, nullptr);
        expectFresh(*second, reference);
    }
}

TEST_P(PluginHost, ParameterChangesAndStateRestoresWhileAudioRuns)
{
    // The message thread sets every parameter at random and restores states of random profiles as fast as
    // it can while the audio thread processes 64-frame blocks. The drive can push +10 dB into a ceiling
    // anywhere in -10..0 dB; every profile ends in a limiter or clipper that holds it.
    constexpr int kBlock = 64;
    auto plugin = loadPlugin(GetParam());
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, kBlock);
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<long> badBlocks{0};
    std::atomic<float> largest{0.0f};
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, kBlock);
        juce::MidiBuffer midi;
        int position = 0;
        while (!stop.load())
        {
            fill(buffer, Signal::noise, 48000.0, position);
            position = (position + kBlock) % (1 << 20);
            plugin->processBlock(buffer, midi);
            const float peak = buffer.getMagnitude(0, kBlock);
            if (!allFinite(buffer) || !(peak <= 4.0f))
                badBlocks.fetch_add(1);
            else if (peak > largest.load())
                largest.store(peak);
            blocks.fetch_add(1);
        }
    });
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> profiles(0, 19);
    long restores = 0;
    int lastProfile = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < end)
    {
        for (const ControlSpec& meta : kControlSpecs)
            parameterOf(*plugin, meta.id).setValueNotifyingHost(unit(random));
        lastProfile = profiles(random);
        loadProfileThroughHost(GetParam(), *plugin, lastProfile);
        ++restores;
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(badBlocks.load(), 0) << "of " << blocks.load() << " blocks, largest sane peak " << largest.load();
    EXPECT_GT(blocks.load(), 100);
    EXPECT_GT(restores, 10);

    // Nothing of the storm is lost or left half applied: the last profile once more (an LV2 host delivers
    // the parameter changes it still holds with the next run, so that run comes first), and the instance
    // holds that profile and, restarted, sounds like a new instance given it.
    renderNoise(*plugin, 1, kBlock, 0);
    loadProfileThroughHost(GetParam(), *plugin, lastProfile);
    renderNoise(*plugin, 1, kBlock, 0);
    EXPECT_TRUE(holdsProfile(GetParam(), *plugin, lastProfile));
    auto calm = loadPlugin(GetParam());
    ASSERT_NE(calm, nullptr);
    loadProfileThroughHost(GetParam(), *calm, lastProfile);
    std::vector<juce::AudioBuffer<float>> outputs;
    for (auto* instance : {plugin.get(), calm.get()})
    {
        restart(*instance);
        outputs.push_back(renderNoise(*instance, 40, 512, 0));
    }
    EXPECT_TRUE(identical(outputs[0], outputs[1])) << "largest difference " << largestDifference(outputs[0], outputs[1]);
}

INSTANTIATE_TEST_SUITE_P(Formats, PluginHost, ::testing::Values(Format::vst3, Format::lv2),
                         [](const auto& info) { return info.param == Format::vst3 ? "VST3" : "LV2"; });
