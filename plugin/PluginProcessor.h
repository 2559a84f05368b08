// The host-facing processor of the "Ulmar" plug-in: seven parameters, the host-state blob, latency
// reporting and the log file around one EngineSession, which owns the engine and is the only writer
// of it (the audio thread applies parameter changes, profile loads and restored states at the start
// of its next block).
#pragma once

#include "EngineSession.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class ZentravoVykAudioProcessor : public juce::AudioProcessor,
                                  public juce::AudioProcessorValueTreeState::Listener,
                                  private juce::Timer
{
  public:
    static constexpr int kScratchFrames = EngineSession::kScratchFrames;
    static constexpr int kEnginePieceFrames = EngineSession::kEnginePieceFrames;

    ZentravoVykAudioProcessor();
    ~ZentravoVykAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    /// Forgets every audio history, the engine's and the bypass delay's (hosts call it on transport
    /// jumps; prepareToPlay calls it too). Audio thread, never during processBlock.
    void reset() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    double getTailLengthSeconds() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    /// Copies the engine's current values into the seven host parameters (message thread); a profile
    /// load still on its way to the audio thread counts as done.
    void UpdateVykControls();
    /// Loads built-in profile 0..19; other indices load nothing but still refresh the parameters.
    void LoadEmbeddedProfile(int index);
    /// Loads record `index` of the file at profileFilePath.
    void LoadProfile(int index);

    juce::AudioProcessorValueTreeState& getParameters() { return parameters; }
    /// The facade: for inspection while no block is being processed.
    VYKLib& getEngine() { return session.engine(); }
    EngineSession& getSession() { return session; }
    const juce::String& getProfileFilePath() const { return profileFilePath; }
    void setProfileFilePath(const juce::String& path) { profileFilePath = path; }
    int getFileProfileIndex() const { return fileProfileIndex; }
    int getEmbeddedProfileIndex() const { return embeddedProfileIndex; }
    /// Linear gain-reduction figure of the last block, 1.0 = none (written by the audio thread).
    float getReductionGain() const { return session.getReductionGain(); }

    /// Hands a parameter change to the audio thread (the ID is matched ignoring letter case). Runs on
    /// whichever thread set the parameter: no engine work, no allocation.
    void parameterChanged(const juce::String& parameterID, float newValue) override;

  private:
    void timerCallback() override;
    void updateReportedLatency();
    void process(juce::AudioBuffer<float>& buffer, bool hostBypassed);
    void openLogFile();
    /// The values the host parameters will show for `state` (limited and rounded as they store them).
    EngineSession::ControlTargets shownValuesFor(const EngineState& state);
    /// Sets the host parameters to the values handed over with a record.
    void showValues(const EngineState& state);

    EngineSession session;
    juce::AudioProcessorValueTreeState parameters;
    std::unique_ptr<juce::FileLogger> logger;

    juce::String profileFilePath;
    int fileProfileIndex = -1;
    int embeddedProfileIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZentravoVykAudioProcessor)
};
