/*
 * Adapts an EngineSession to a JUCE audio plug-in. Host parameters built from kControlSpecs pass
 * every change to the session through parameterChanged. Audio blocks, bypassed or not, go through
 * process() to the session. Saved state bundles the engine state with two profile indices and a
 * profile file path. Restoring state or loading a profile pushes the engine's values back into the
 * host parameters, and a timer keeps the latency reported to the host in step with the session.
 */
#include "PluginProcessor.h"

#include "ControlMapping.h"
#include "ProcessorState.h"
#include "UlmarProfiles.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr const char* kValueTreeType = "ZentravoVykParams";
// Upper bound on bytes read from a profile file: twenty engine records.
constexpr int kProfileFileMaxBytes = 20 * kEngineRecordSize;
constexpr int kLatencyPollMs = 250;

juce::String GetBypassStr(float value, int)
{
    return bypassText(value);
}

juce::String GetStrValue(float value, int)
{
    return valueText(value);
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const ControlSpec& meta : kControlSpecs)
    {
        auto attributes = juce::AudioParameterFloatAttributes()
                              .withLabel(meta.label)
                              .withStringFromValueFunction(meta.isSwitch ? GetBypassStr : GetStrValue);
        // Each parameter's range comes from its spec's minimum, maximum and step; the value 0.0f
        // is passed as its default and 0 as its ID version.
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID{meta.id, 0}, meta.name,
            juce::NormalisableRange<float>(meta.minimum, meta.maximum, meta.step), 0.0f, attributes));
    }
    return layout;
}
} // namespace

ZentravoVykAudioProcessor::ZentravoVykAudioProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, kValueTreeType, createParameterLayout())
{
    // Each registered listener is removed again in the destructor, before the object goes away.
    for (const ControlSpec& meta : kControlSpecs)
        parameters.addParameterListener(meta.id, this);
    openLogFile();
    updateReportedLatency();
    // Latency is polled every 250 ms in addition to the checks after prepare, state restore and
    // profile loads.
    startTimer(kLatencyPollMs);
}

ZentravoVykAudioProcessor::~ZentravoVykAudioProcessor()
{
    // The timer stops first, so no latency poll runs while the object is being torn down.
    stopTimer();
    for (const ControlSpec& meta : kControlSpecs)
        parameters.removeParameterListener(meta.id, this);
    // Never leave the process-wide logger pointing at a logger that is about to be deleted.
    if (logger != nullptr && juce::Logger::getCurrentLogger() == logger.get())
        juce::Logger::setCurrentLogger(nullptr);
}

void ZentravoVykAudioProcessor::openLogFile()
{
    const auto folder =
        juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory).getChildFile("Ostravale");
    if (!folder.isDirectory())
        folder.createDirectory();
    // The last argument is the FileLogger's maximum initial file size in bytes, which trims an
    // existing log when it is opened.
    logger = std::make_unique<juce::FileLogger>(folder.getChildFile("ulmar_plugin.log"), "Ulmar Plugin",
                                                131072);
    // Replaces any logger already installed for the whole process; the destructor clears it only
    // if it is still this one.
    juce::Logger::setCurrentLogger(logger.get());
}

const juce::String ZentravoVykAudioProcessor::getName() const
{
    return "Ulmar";
}

void ZentravoVykAudioProcessor::prepareToPlay(double sampleRate, int)
{
    // Also forgets every audio history: the slot may have served another instance, or this one at
    // another rate.
    session.prepare(static_cast<int>(sampleRate));
    updateReportedLatency();
}

void ZentravoVykAudioProcessor::releaseResources()
{
    session.release();
}

void ZentravoVykAudioProcessor::reset()
{
    session.reset();
}

bool ZentravoVykAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    // Mono to mono, mono to stereo and stereo to stereo are accepted; stereo in with mono out is
    // refused.
    return (input == mono && output == mono) || (input == mono && output == stereo) ||
           (input == stereo && output == stereo);
}

void ZentravoVykAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process(buffer, false);
}

void ZentravoVykAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process(buffer, true);
}

void ZentravoVykAudioProcessor::process(juce::AudioBuffer<float>& buffer, bool hostBypassed)
{
    juce::ScopedNoDenormals noDenormals;
    const int frames = buffer.getNumSamples();
    const int ins = getTotalNumInputChannels();
    const int outs = getTotalNumOutputChannels();
    // The buffer's own channel count caps the larger of the input and output counts.
    const int channels = std::min(buffer.getNumChannels(), std::max(ins, outs));

    // Mono in, stereo out: the mono input is processed as identical left and right.
    if (ins == 1 && outs == 2 && frames > 0 && buffer.getNumChannels() >= 2)
        buffer.copyFrom(1, 0, buffer, 0, 0, frames);

    // Mono to mono gives 1 engine channel. Mono to stereo gives 2, with left copied to right
    // above. Stereo gives 2, and a buffer with no channels gives 0.
    const int engineChannels = ins == 1 && outs == 1 ? 1 : std::min(channels, 2);
    // With no channels the frame count is passed as 0, so the session never touches a buffer it
    // has no pointers for.
    session.process(buffer.getArrayOfWritePointers(), engineChannels, channels > 0 ? std::max(frames, 0) : 0,
                    hostBypassed);
}

void ZentravoVykAudioProcessor::updateReportedLatency()
{
    const int latency = session.getLatency();
    // The host is told only when the value differs, not on every poll.
    if (getLatencySamples() != latency)
        setLatencySamples(latency);
}

void ZentravoVykAudioProcessor::timerCallback()
{
    // Remote tuning can reconfigure the chain behind the processor's back.
    updateReportedLatency();
}

juce::AudioProcessorEditor* ZentravoVykAudioProcessor::createEditor()
{
    // The generic editor shows one control per host parameter.
    return new juce::GenericAudioProcessorEditor(*this);
}

bool ZentravoVykAudioProcessor::hasEditor() const
{
    return true;
}

bool ZentravoVykAudioProcessor::acceptsMidi() const
{
    return false;
}

bool ZentravoVykAudioProcessor::producesMidi() const
{
    return false;
}

bool ZentravoVykAudioProcessor::isMidiEffect() const
{
    return false;
}

double ZentravoVykAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

int ZentravoVykAudioProcessor::getNumPrograms()
{
    return 1;
}

int ZentravoVykAudioProcessor::getCurrentProgram()
{
    return 0;
}

void ZentravoVykAudioProcessor::setCurrentProgram(int)
{
}

const juce::String ZentravoVykAudioProcessor::getProgramName(int)
{
    return {};
}

void ZentravoVykAudioProcessor::changeProgramName(int, const juce::String&)
{
}

void ZentravoVykAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // The blob bundles the engine state with both profile indices and the profile file path.
    const EngineState engineState = session.currentState();
    const auto blob = buildProcessorState(engineState.data(), kEngineStateSize, fileProfileIndex,
                                          embeddedProfileIndex, profileFilePath.toStdString());
    destData.replaceAll(blob.data(), blob.size());
}

void ZentravoVykAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Null or empty data leaves the processor unchanged.
    if (data == nullptr || sizeInBytes <= 0)
        return;
    const auto contents = parseProcessorState(data, static_cast<size_t>(sizeInBytes));
    // The profile fields are replaced only when the blob holds them, and this happens even if the
    // engine state that follows is refused.
    if (contents.hasProfileFields)
    {
        fileProfileIndex = contents.fileProfileIndex;
        embeddedProfileIndex = contents.embeddedProfileIndex;
        profileFilePath = juce::String::fromUTF8(contents.profileFilePath.data(),
                                                 static_cast<int>(contents.profileFilePath.size()));
    }
    if (contents.hasEngineState)
    {
        const auto state = session.stateFromBlob(contents.engineState.data(),
                                                 static_cast<int>(contents.engineState.size()));
        // An engine state the session cannot read leaves both the engine and the host parameters
        // unchanged.
        if (state)
        {
            // The host parameters show what the audio uses, so automation lanes, generic editors and
            // the next save agree with the restored engine.
            session.restoreState(*state, shownValuesFor(*state));
            // Setting the host parameters calls back into parameterChanged; because restoreState
            // was given the values the parameters will report, those callbacks set the same values
            // the engine already holds.
            UpdateVykControls();
        }
    }
    updateReportedLatency();
}

void ZentravoVykAudioProcessor::parameterChanged(const juce::String& parameterID, float newValue)
{
    for (int control = 0; control < kNumControls; ++control)
    {
        // IDs match without regard to case; the first matching spec wins, and an unknown ID is
        // ignored.
        if (parameterID.equalsIgnoreCase(kControlSpecs[control].id))
        {
            session.setControl(static_cast<ControlId>(control), newValue);
            return;
        }
    }
}

// Starts from the session's controls for the state. Each finite, readable value is then replaced
// by its round trip through the parameter's normalised range, done twice: once for storing and
// once for reporting. For a range such as 0 to 10 with step 0.5, a value of 3.3 comes back as 3.5.
EngineSession::ControlTargets ZentravoVykAudioProcessor::shownValuesFor(const EngineState& state)
{
    auto values = session.controlsFor(state);
    for (int control = 0; control < kNumControls; ++control)
    {
        const auto value = readControl(state, static_cast<ControlId>(control));
        auto* parameter = parameters.getParameter(kControlSpecs[control].id);
        if (!value || !std::isfinite(*value) || parameter == nullptr)
            continue;
        // What the parameter stores when set to the value, then what it reports to its listeners.
        float& shown = values[static_cast<size_t>(control)];
        const float stored = parameter->convertFrom0to1(parameter->convertTo0to1(*value));
        shown = parameter->convertFrom0to1(parameter->convertTo0to1(stored));
    }
    return values;
}

void ZentravoVykAudioProcessor::UpdateVykControls()
{
    const auto values = session.currentControls();
    for (int control = 0; control < kNumControls; ++control)
    {
        const auto& value = values[static_cast<size_t>(control)];
        // Missing or non-finite values are skipped, so those parameters keep what they held.
        if (!value || !std::isfinite(*value))
            continue;
        if (auto* parameter = parameters.getParameter(kControlSpecs[control].id))
            parameter->setValueNotifyingHost(parameter->convertTo0to1(*value));
    }
}

void ZentravoVykAudioProcessor::LoadEmbeddedProfile(int index)
{
    // An index with no embedded profile loads nothing, but the controls, latency and indices below
    // are still updated.
    if (const auto state = EngineSession::embeddedProfileState(index))
        session.loadEmbeddedProfile(index, shownValuesFor(*state));
    UpdateVykControls();
    updateReportedLatency();
    embeddedProfileIndex = index;
    fileProfileIndex = -1;
}

void ZentravoVykAudioProcessor::LoadProfile(int index)
{
    // A relative or empty path is never opened; the stream on an empty File fails to open, and
    // nothing is loaded.
    const bool hasFile = juce::File::isAbsolutePath(profileFilePath);
    juce::FileInputStream stream(hasFile ? juce::File(profileFilePath) : juce::File());
    if (hasFile && stream.openedOk())
    {
        // Only the bytes actually read take part: a short file refuses records it does not hold.
        juce::HeapBlock<char> buffer(kProfileFileMaxBytes, true);
        const int bytesRead = stream.read(buffer.getData(), kProfileFileMaxBytes);
        const auto state =
            EngineSession::profileRecordState(buffer.getData(), static_cast<long>(std::max(bytesRead, 0)), index);
        if (state)
            session.loadProfileRecord(*state, shownValuesFor(*state));
    }
    UpdateVykControls();
    updateReportedLatency();
    // The file index is recorded even when the file or record could not be loaded.
    fileProfileIndex = index;
    embeddedProfileIndex = -1;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZentravoVykAudioProcessor();
}
